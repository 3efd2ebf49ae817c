// The file written when the window system's connection is lost: from what
// the window events reported, without asking the window system.
#include <gtest/gtest.h>

#include "state_fixture.h"

namespace {

using state_test::geometry;
using state_test::layout;
using state_test::Values;

TEST(DisplayLoss, WritesTheLastReportedFrameWithoutAskingTheWindowSystem) {
  state_test::ConfigFolder config;
  config.write_state("previous");
  state_test::StateApp app;
  app.set_geometry("main", geometry(320, 130, 1280, 820));
  app.event(state_test::moved(320, 130));
  app.event(state_test::resized(1280, 820));
  app.event(state_test::moved(105, 65));
  app.event(state_test::resized(1100, 700));
  // What a query would answer now is not what the events said: a write that
  // asked would show it.
  app.set_geometry("main", geometry(1, 2, 300, 200));
  std::optional<std::string> after_loss;
  app.step([&](shell::BackendHost& host) {
    host.on_display_lost();
    after_loss = config.read_state();
  });
  app.run();
  EXPECT_EQ(after_loss,
            layout({{"main", Values{1100, 700, 105, 65, 320, 130, false, true, true, false}}}));
}

TEST(DisplayLoss, KeepsEntriesReadAtStartAndWindowsWithoutEvents) {
  state_test::ConfigFolder config;
  Values settings{500, 400, 10, 20, 0, 0, false, true, true, false};
  config.write_state(layout({{"settings", settings}}));
  state_test::StateApp app;
  std::optional<std::string> after_loss;
  app.step([&](shell::BackendHost& host) {
    host.on_display_lost();
    after_loss = config.read_state();
  });
  app.run();
  EXPECT_EQ(after_loss, layout({{"main", state_test::NEW_ENTRY}, {"settings", settings}}));
}

TEST(DisplayLoss, AMissingConfigurationFolderIsCreated) {
  state_test::ConfigFolder config;
  config.point_at(config.root() / "not" / "yet");
  state_test::StateApp app;
  app.event(state_test::moved(40, 50));
  std::optional<std::string> after_loss;
  app.step([&](shell::BackendHost& host) {
    host.on_display_lost();
    after_loss = config.read_state();
  });
  app.run();
  EXPECT_EQ(after_loss, layout({{"main", Values{0, 0, 40, 50, 0, 0, false, true, true, false}}}));
}

}  // namespace
