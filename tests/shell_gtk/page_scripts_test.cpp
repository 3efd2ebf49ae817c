// Page scripts reach the frames they are meant for, before the page's own
// scripts, and a page's bridge calls carry its own frame's origin.
#include <gtest/gtest.h>

#include "harness.h"

namespace gtk_test {
namespace {

// Two scripts take different routes: all_frames.js comes from a plugin with AllFrames,
// main_only.js from the window's initialization scripts. Each frame reports how often it saw them,
// so the top frame must count 1 and 1, the child 0 and 1.
TEST(PageScripts, MainFrameOnlyRunsInTheTopFrameAndAllFramesEverywhere) {
  TestApp app("com.velto.test.PageScripts",
              {page_script("all_frames.js", shell::ScriptFrames::AllFrames)});
  app.setup = [&](const shell::AppHandle& handle) {
    auto options = app.window_options("main", "velto-local://localhost/scripts_top.html");
    options.user_agent = "VeltoShellTest/1.0 (agent check)";
    options.initialization_scripts = {read_page_file("main_only.js")};
    ASSERT_TRUE(handle.create_window(options));
  };
  app.on_change = [&] {
    // The frames may report in either order, so the run ends only when both have.
    if (app.seen.has_message("frame", "top") && app.seen.has_message("frame", "child")) app.exit();
  };
  ASSERT_EQ(app.run(), 0);

  nlohmann::json top, child;
  std::string top_origin, child_origin;
  // Pairs each frame's message with the origin the backend attached to the request, not one the
  // page states itself. A later message from the same frame replaces the earlier one.
  for (const auto& call : app.seen.bridge_calls) {
    if (call.message.value("frame", "") == "top") {
      top = call.message;
      top_origin = call.request.origin;
    }
    if (call.message.value("frame", "") == "child") {
      child = call.message;
      child_origin = call.request.origin;
    }
  }
  EXPECT_EQ(top["seen"]["mainOnly"], 1);
  EXPECT_EQ(top["seen"]["allFrames"], 1);
  EXPECT_EQ(child["seen"]["mainOnly"], 0);
  EXPECT_EQ(child["seen"]["allFrames"], 1);
  EXPECT_EQ(top_origin, "velto-local://localhost");
  EXPECT_EQ(child_origin, "velto-local://frames");
  EXPECT_EQ(top["userAgent"], "VeltoShellTest/1.0 (agent check)");
}

}  // namespace
}  // namespace gtk_test
