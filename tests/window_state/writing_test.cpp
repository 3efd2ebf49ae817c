// When and how the file is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/plugin.h"
#include "state_fixture.h"

namespace {

using state_test::geometry;
using state_test::layout;
using state_test::Values;

// Checks the two occasions on which the file is written, the end of the event loop and the
// save_window_state command, and what a write leaves on disk. Steps inside the loop read the file
// or invoke the plugin directly, and store what they see in local variables that are checked after
// the run. A failed write is reported in the reply to the command but passes without a word at
// exit. The helper builds the command call, with a key such as
// plugin:window-state|save_window_state.
shell::InvokeCall call(std::string command) {
  shell::InvokeCall call;
  call.plugin = "window-state";
  call.command = command;
  call.command_key = "plugin:window-state|" + command;
  call.args = nlohmann::json::object();
  call.window_label = "main";
  return call;
}

TEST(Writing, OnlyWhenTheEventLoopEnds) {
  state_test::ConfigFolder config;
  // This is not JSON, so the plugin starts from a new entry, and finding the same text during the
  // run proves that nothing has been written yet.
  config.write_state("previous");
  state_test::StateApp app;
  app.set_geometry("main", geometry(10, 20, 800, 600));
  app.event(state_test::moved(10, 20));
  app.event(state_test::close_requested());
  // An exit request alone is not the end of the loop.
  app.step([](shell::BackendHost& host) { host.on_exit_requested(0); });
  std::optional<std::string> during_run;
  app.step([&](shell::BackendHost&) { during_run = config.read_state(); });
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(during_run, "previous");
  // The one move shifts the 0, 0 of the new entry into prev_x and prev_y.
  Values expected{800, 600, 10, 20, 0, 0, false, true, true, false};
  EXPECT_EQ(config.read_state(), layout({{"main", expected}}));
}

TEST(Writing, EmptyTableIsBraces) {
  state_test::ConfigFolder config;
  state_test::StateApp app(state_test::program_options(), {});
  app.run();
  EXPECT_EQ(config.read_state(), "{}");
}

TEST(Writing, SaveCommandWritesAtOnce) {
  state_test::ConfigFolder config;
  state_test::StateApp app;
  app.set_geometry("main", geometry(10, 20, 800, 600));
  std::optional<shell::InvokeReply> reply;
  std::optional<std::string> after_save;
  bool handled = false;
  app.step([&](shell::BackendHost&) {
    handled = app.plugin().invoke(app.handle(), call("save_window_state"),
                                  [&](shell::InvokeReply r) { reply = std::move(r); });
    // Read in the same step, straight after the call, so a write put off until later would be
    // noticed.
    after_save = config.read_state();
  });
  // The plugin keeps recording after a save; the exit writes again.
  app.event(state_test::moved(30, 40));
  app.run();
  EXPECT_TRUE(handled);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->has_value());
  EXPECT_EQ(after_save,
            layout({{"main", Values{800, 600, 10, 20, 0, 0, false, true, true, false}}}));
  // The move shifts 10, 20 into prev_x and prev_y and stores 30, 40. The backend still reports 10,
  // 20, so the refresh at exit puts that back as the position.
  EXPECT_EQ(config.read_state(),
            layout({{"main", Values{800, 600, 10, 20, 10, 20, false, true, true, false}}}));
}

TEST(Writing, SaveCommandFromAnotherThreadIsAnsweredOnTheUiThread) {
  state_test::ConfigFolder config;
  state_test::StateApp app;
  std::optional<shell::InvokeReply> reply;
  std::thread::id answered_on;
  app.step([&](shell::BackendHost&) {
    std::thread caller([&] {
      app.plugin().invoke(app.handle(), call("save_window_state"), [&](shell::InvokeReply r) {
        answered_on = std::this_thread::get_id();
        reply = std::move(r);
      });
    });
    // The step blocks the loop's thread until the caller is done. The call must therefore return
    // without waiting for that thread, and the answer can arrive only after this step.
    caller.join();
  });
  // The loop runs on the thread that calls run, which makes the test's own thread the UI thread.
  const auto ui_thread = std::this_thread::get_id();
  app.run();
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->has_value());
  EXPECT_EQ(answered_on, ui_thread);
}

TEST(Writing, SaveCommandReportsAFailedWrite) {
  state_test::ConfigFolder config;
  std::ofstream(config.root() / "plain-file") << "x";
  // The configuration home is now a regular file, so no folder can be created below it and the
  // write has to fail.
  config.point_at(config.root() / "plain-file");
  state_test::StateApp app;
  std::optional<shell::InvokeReply> reply;
  app.step([&](shell::BackendHost&) {
    app.plugin().invoke(app.handle(), call("save_window_state"),
                        [&](shell::InvokeReply r) { reply = std::move(r); });
  });
  app.run();
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->has_value());
}

// The loop is not started here. A command the plugin does not know must return false and leave the
// callback uncalled.
TEST(Writing, OtherCommandsAreNotThePlugins) {
  state_test::ConfigFolder config;
  state_test::StateApp app;
  bool answered = false;
  EXPECT_FALSE(app.plugin().invoke(app.handle(), call("restore_state"),
                                   [&](shell::InvokeReply) { answered = true; }));
  EXPECT_FALSE(answered);
}

// Neither "a" nor "b" exists when the application starts, so the write must create both of them
// and the plugin's own folder.
TEST(Writing, CreatesMissingParentFolders) {
  state_test::ConfigFolder config;
  config.point_at(config.root() / "a" / "b");
  state_test::StateApp app;
  app.run();
  EXPECT_EQ(config.read_state(), layout({{"main", state_test::NEW_ENTRY}}));
}

TEST(Writing, FailureAtExitIsSilent) {
  state_test::ConfigFolder config;
  std::ofstream(config.root() / "plain-file") << "x";
  config.point_at(config.root() / "plain-file" / "below");
  state_test::StateApp app;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The padding is whitespace, so the old file is still accepted and prev_x and prev_y come from it.
TEST(Writing, ReplacesTheWholeFileAndLeavesNothingBesideIt) {
  state_test::ConfigFolder config;
  // Longer than what is written now: no tail of the old text may remain.
  config.write_state(layout({{"main", Values{}}}) + std::string(4000, ' '));
  state_test::StateApp app;
  app.set_geometry("main", geometry(1, 2, 3, 4));
  app.run();
  EXPECT_EQ(config.read_state(),
            layout({{"main", Values{3, 4, 1, 2, 280, 190, false, true, true, false}}}));
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(config.folder())) {
    names.push_back(item.path().filename().string());
  }
  // A temporary file left in the folder by the write would appear in this list.
  EXPECT_EQ(names, std::vector<std::string>{state_test::FILE_NAME});
}

TEST(Writing, OtherLabelsSurviveWithEscapedNames) {
  state_test::ConfigFolder config;
  // The label has quotes, a backslash, a newline and a non-ASCII character. The layout helper does
  // not escape, so this table is built and compared through the JSON library.
  const std::string odd_label = "tool \"b\"\\\n창";
  nlohmann::json table =
      nlohmann::json::parse(layout({{"main", Values{}}, {"settings", Values{}}}));
  table[odd_label] = table["settings"];
  table[odd_label]["x"] = -7;
  config.write_state(table.dump());
  {
    state_test::StateApp app;
    // Only "main" has a window here; the other two labels must be carried from the old file to the
    // new one unchanged.
    app.set_geometry("main", geometry(1, 2, 3, 4));
    app.run();
  }
  const auto first = config.read_state().value_or("");
  auto written = nlohmann::json::parse(first, nullptr, false);
  auto expected = table;
  expected["main"] = nlohmann::json::parse(
      layout({{"main", Values{3, 4, 1, 2, 280, 190, false, true, true, false}}}))["main"];
  EXPECT_EQ(written, expected);
  // What was written reads back whole at the next start.
  {
    state_test::StateApp again;
    again.run();
  }
  // The second run gets no geometry, so equal bytes mean that the escaped label was both read and
  // written correctly.
  EXPECT_EQ(config.read_state(), first);
}

}  // namespace
