// The shell's page scripts as the core hands them to every web view.
#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "shell/backend.h"

namespace {

TEST(ShellPageScripts, TheEntryPointComesFirstAndBothRunInEveryFrame) {
  auto scripts = shell::bridge::shell_page_scripts();
  ASSERT_EQ(scripts.size(), 2u);
  for (const auto& script : scripts) EXPECT_EQ(script.frames, shell::ScriptFrames::AllFrames);
  // The entry point posts to the bridge scheme the backend registers.
  EXPECT_NE(scripts[0].source.find(std::string(shell::BRIDGE_SCHEME) + "://localhost/"),
            std::string::npos);
  EXPECT_NE(scripts[0].source.find("__veltoDesk"), std::string::npos);
  EXPECT_NE(scripts[1].source.find("data-velto-drag-region"), std::string::npos);
  EXPECT_NE(scripts[1].source.find("plugin:window|start_dragging"), std::string::npos);
  EXPECT_NE(scripts[1].source.find("plugin:window|internal_toggle_maximize"), std::string::npos);
}

}  // namespace
