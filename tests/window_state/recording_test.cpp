// How window events and the window's own geometry end up in the entry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "state_fixture.h"

namespace {

using state_test::geometry;
using state_test::layout;
using state_test::moved;
using state_test::resized;
using state_test::Values;

// Each move shifts the old x and y into prev_x and prev_y. From a new entry at (0, 0), the first
// move leaves (0, 0) as previous and the second leaves (280, 190), so both moves are needed to
// reach the example text.
TEST(Recording, ResizeAndMovesGiveTheLayoutByteForByte) {
  state_test::ConfigFolder config;
  state_test::StateApp app;
  app.set_geometry("main", geometry(300, 200, 1800, 1200));
  app.event(resized(1800, 1200));
  app.event(moved(280, 190));
  app.event(moved(300, 200));
  app.run();
  EXPECT_EQ(config.read_state(), state_test::EXAMPLE);
}

// The move to the corner pushes the saved (300, 200) into prev_x and prev_y, which is where
// placement looks for the frame of a maximized window.
TEST(Recording, MovesWhileMaximizedKeepThePreviousPosition) {
  state_test::ConfigFolder config;
  config.write_state(state_test::EXAMPLE);
  state_test::StateApp app;
  auto maximized = geometry(0, 0, 2560, 1550);
  maximized.maximized = true;
  app.set_geometry("main", maximized);
  // Maximizing moves the window to the corner and resizes it.
  app.event(moved(0, 0));
  // Must leave the size at 1800x1200: recording 2560x1550 would lose the size the window returns
  // to when it is no longer maximized.
  app.event(resized(2560, 1550));
  app.run();
  Values expected;
  expected.x = 0;
  expected.y = 0;
  expected.prev_x = 300;
  expected.prev_y = 200;
  expected.maximized = true;
  EXPECT_EQ(config.read_state(), layout({{"main", expected}}));
}

// Neither the two events nor the refresh at exit may touch the entry. If the move were recorded, x
// and y would lie far off every monitor and the next start could not restore the window.
TEST(Recording, MinimizedWindowRecordsNeitherMovesNorSizes) {
  state_test::ConfigFolder config;
  config.write_state(state_test::EXAMPLE);
  state_test::StateApp app;
  auto minimized = geometry(-32000, -32000, 160, 28);
  minimized.minimized = true;
  app.set_geometry("main", minimized);
  app.event(moved(-32000, -32000));
  app.event(resized(160, 28));
  app.run();
  EXPECT_EQ(config.read_state(), state_test::EXAMPLE);
}

// One window state and whether a resize in it reaches the entry. Only the combination of
// maximized, decorated and resizable keeps the size out.
struct ResizeCase {
  const char* name;
  bool maximized;
  bool decorated;
  bool resizable;
  bool recorded;
};

void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.name; }

class ResizeTest : public ::testing::TestWithParam<ResizeCase> {};

// Without decorations or resizing a window counts as not maximized, so its
// size is recorded.
TEST_P(ResizeTest, RecordsUnlessTrulyMaximized) {
  const auto& c = GetParam();
  state_test::ConfigFolder config;
  config.write_state(state_test::EXAMPLE);
  state_test::StateApp app;
  auto g = geometry(0, 0, 1000, 700);
  g.maximized = c.maximized;
  g.decorated = c.decorated;
  g.resizable = c.resizable;
  app.set_geometry("main", g);
  app.event(resized(1000, 700));
  // Nothing is refreshed at exit, so only the resize can change the size.
  app.set_geometry("main", std::nullopt);
  app.run();
  // Parsing with exceptions turned off yields a discarded value for bad text, and a missing file
  // is read as empty text, so both end at the check below.
  auto written = nlohmann::json::parse(config.read_state().value_or(""), nullptr, false);
  // Has to stop the test here, since looking up a key in a value that is not an object would
  // throw.
  ASSERT_TRUE(written.is_object());
  EXPECT_EQ(written["main"]["width"], c.recorded ? 1000 : 1800);
  EXPECT_EQ(written["main"]["height"], c.recorded ? 700 : 1200);
  EXPECT_EQ(written["main"]["maximized"], false) << "a resize does not change maximized";
}

INSTANTIATE_TEST_SUITE_P(
    States, ResizeTest,
    ::testing::Values(ResizeCase{"Normal", false, true, true, true},
                      ResizeCase{"Maximized", true, true, true, false},
                      ResizeCase{"MaximizedUndecorated", true, false, true, true},
                      ResizeCase{"MaximizedFixedSize", true, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Maximizing and leaving it move the window, so the entry holds the whole
// last known frame even when nothing refreshes it before the write.
TEST(Recording, MovesTakeTheMaximizedStateAlong) {
  for (bool maximized : {true, false}) {
    state_test::ConfigFolder config;
    Values start;
    // Starts with the opposite state, so the expected value can only come from the move event.
    start.maximized = !maximized;
    config.write_state(layout({{"main", start}}));
    state_test::StateApp app;
    // The size differs from the saved 1800x1200 on purpose: a move takes over the position and the
    // maximized state but not the size.
    auto g = geometry(0, 0, 2560, 1550);
    g.maximized = maximized;
    app.set_geometry("main", g);
    app.event(moved(0, 0));
    app.set_geometry("main", std::nullopt);
    app.run();
    Values expected;
    expected.x = 0;
    expected.y = 0;
    expected.prev_x = 300;
    expected.prev_y = 200;
    expected.maximized = maximized;
    EXPECT_EQ(config.read_state(), layout({{"main", expected}})) << maximized;
  }
}

// A refresh takes the position without shifting the old one: prev_x and prev_y stay at (280, 190).
// The 0x0 size is passed over, because an entry with a width of zero could not be restored by
// placement.
TEST(Recording, RefreshTakesFrameButNeverAnEmptySize) {
  state_test::ConfigFolder config;
  config.write_state(state_test::EXAMPLE);
  state_test::StateApp app;
  app.set_geometry("main", geometry(5, 6, 0, 0));
  app.run();
  Values expected;
  expected.x = 5;
  expected.y = 6;
  EXPECT_EQ(config.read_state(), layout({{"main", expected}}));
}

// With no move event, only the maximized flag changes. The refresh must not copy (0, 0) or
// 2560x1550 over the saved frame.
TEST(Recording, RefreshOfMaximizedWindowKeepsItsFrame) {
  state_test::ConfigFolder config;
  config.write_state(state_test::EXAMPLE);
  state_test::StateApp app;
  auto maximized = geometry(0, 0, 2560, 1550);
  maximized.maximized = true;
  app.set_geometry("main", maximized);
  app.run();
  Values expected;
  expected.maximized = true;
  EXPECT_EQ(config.read_state(), layout({{"main", expected}}));
}

// With the program's settings visibility, decorations and full screen stay
// as a new entry has them, whatever the window reports.
TEST(Recording, OnlySizePositionAndMaximizedAreTracked) {
  // No file and no events, so the frame comes from the refresh at exit alone and prev_x and prev_y
  // keep the zeros of a new entry.
  state_test::ConfigFolder config;
  state_test::StateApp app;
  auto g = geometry(40, 50, 900, 600);
  g.visible = false;
  g.decorated = false;
  g.fullscreen = true;
  app.set_geometry("main", g);
  app.run();
  EXPECT_EQ(config.read_state(),
            layout({{"main", Values{900, 600, 40, 50, 0, 0, false, true, true, false}}}));
}

// Sets just the file name and leaves the choice of tracked kinds at its default, so the same
// window as in the test above now also changes the last three values. The move to (40, 50) leaves
// the new entry's (0, 0) as the previous position.
TEST(Recording, AllKindsAreTrackedByDefault) {
  state_test::ConfigFolder config;
  shell::WindowStateOptions options;
  options.filename = state_test::FILE_NAME;
  state_test::StateApp app(options);
  auto g = geometry(40, 50, 900, 600);
  g.visible = false;
  g.decorated = false;
  g.fullscreen = true;
  app.set_geometry("main", g);
  app.event(moved(40, 50));
  app.event(resized(900, 600));
  app.run();
  EXPECT_EQ(config.read_state(),
            layout({{"main", Values{900, 600, 40, 50, 0, 0, false, false, false, true}}}));
}

TEST(Recording, CloseRequestRefreshesTheEntry) {
  state_test::ConfigFolder config;
  config.write_state(state_test::EXAMPLE);
  state_test::StateApp app;
  app.set_geometry("main", geometry(10, 20, 800, 600));
  app.event(state_test::close_requested());
  // Gone from the window system before exit: only the close request's
  // refresh can have recorded the frame.
  app.set_geometry("main", std::nullopt);
  app.run();
  // The previous position is still (280, 190), not (300, 200): a close request refreshes the frame
  // but does not count as a move.
  Values expected{800, 600, 10, 20, 280, 190, false, true, true, false};
  EXPECT_EQ(config.read_state(), layout({{"main", expected}}));
}

// An event must not create an entry for a label the app has no window for, or "ghost" would appear
// in the file beside "main".
TEST(Recording, EventsOfWindowsWithoutEntryAreIgnored) {
  state_test::ConfigFolder config;
  state_test::StateApp app;
  app.event(moved(1, 2, "ghost"));
  app.event(resized(3, 4, "ghost"));
  app.event(state_test::close_requested("ghost"));
  app.run();
  EXPECT_EQ(config.read_state(), layout({{"main", state_test::NEW_ENTRY}}));
}

// The saved entry is maximized, so a restore by the plugin would be visible as commands. Window
// "main" is placed by window_frame, which does not run here, and a second restore would compete
// with it.
TEST(Recording, SkippedWindowIsNotRestoredByThePlugin) {
  state_test::ConfigFolder config;
  auto maximized = state_test::Values{};
  maximized.maximized = true;
  config.write_state(layout({{"main", maximized}}));
  state_test::StateApp app;
  app.run();
  EXPECT_TRUE(app.backend().commands_for("main").empty());
}

// Covers three situations at once: "main" has an entry but is skipped, "tools" has one and is
// restored, and "fresh" has none and is left as created.
TEST(Recording, OtherWindowsGetTheirSavedFrameWhenCreated) {
  state_test::ConfigFolder config;
  auto maximized = state_test::Values{};
  maximized.maximized = true;
  config.write_state(layout({{"main", Values{}}, {"tools", maximized}}));
  state_test::StateApp app(state_test::program_options(), {"main", "tools", "fresh"});
  app.run();
  EXPECT_TRUE(app.backend().commands_for("main").empty());
  EXPECT_TRUE(app.backend().commands_for("fresh").empty()) << "no saved entry";
  // Maximizing comes last, after the size and position. No show or focus is sent, unlike in the
  // placement of "main".
  EXPECT_EQ(app.backend().commands_for("tools"),
            (std::vector<shell::WindowCommand>{shell::command::SetSize{{1800, 1200}},
                                               shell::command::SetPosition{{300, 200}},
                                               shell::command::Maximize{}}));
}

}  // namespace
