// The placement of window "main" reads what the plugin wrote, with its own,
// more lenient, rules.
#include <gtest/gtest.h>

#include "state_fixture.h"
#include "window_frame.h"

namespace {

using state_test::geometry;
using state_test::layout;
using state_test::Values;

shell::Monitor retina() {
  shell::Monitor m;
  m.name = "built-in";
  m.position = {0, 0};
  m.size = {2560, 1600};
  m.work_area_position = {0, 50};
  m.work_area_size = {2560, 1550};
  m.scale = 2;
  return m;
}

// Places window "main" in the setup hook, as the program does.
class PlacedApp : public state_test::StateApp {
 public:
  PlacedApp()
      : StateApp(state_test::program_options(), {"main"}, [](const shell::AppHandle& app) {
          velto_desk::window_frame(app, *app.find_window("main"));
        }) {}
};

TEST(PlacementRoundTrip, FileWithoutFullscreenIsRestoredThenRewrittenWhole) {
  state_test::ConfigFolder config;
  config.write_state(
      R"({"main":{"width":1800,"height":1200,"x":300,"y":200,"prev_x":280,"prev_y":190,)"
      R"("maximized":false,"visible":true,"decorated":true}})");
  PlacedApp app;
  app.backend().monitors = std::vector{retina()};
  app.backend().current = std::optional{retina()};
  // The window system reports the placed frame from now on.
  app.backend().geometry["main"] = geometry(300, 200, 1800, 1200);
  app.run();
  EXPECT_EQ(app.backend().commands_for("main"),
            (std::vector<shell::WindowCommand>{
                shell::command::SetSize{{1800, 1200}}, shell::command::SetPosition{{300, 200}},
                shell::command::Show{}, shell::command::SetFocus{}}));
  // The plugin refused the file and started from a new entry.
  EXPECT_EQ(config.read_state(),
            layout({{"main", Values{1800, 1200, 300, 200, 0, 0, false, true, true, false}}}));
}

TEST(PlacementRoundTrip, MaximizedWindowComesBackMaximizedOverItsFrameBeforeMaximizing) {
  state_test::ConfigFolder config;
  config.write_state(state_test::EXAMPLE);
  {
    state_test::StateApp first;
    auto maximized = geometry(0, 50, 2560, 1550);
    maximized.maximized = true;
    first.set_geometry("main", maximized);
    first.event(state_test::moved(0, 50));
    first.event(state_test::resized(2560, 1550));
    first.run();
  }
  PlacedApp second;
  second.backend().monitors = std::vector{retina()};
  second.backend().current = std::optional{retina()};
  second.run();
  // prev_x/prev_y (300, 200) and the size recorded before maximizing are
  // the frame under the maximized window.
  EXPECT_EQ(second.backend().commands_for("main"),
            (std::vector<shell::WindowCommand>{
                shell::command::SetSize{{1800, 1200}}, shell::command::SetPosition{{300, 200}},
                shell::command::Maximize{}, shell::command::Show{}, shell::command::SetFocus{}}));
}

}  // namespace
