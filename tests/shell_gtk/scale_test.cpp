// On a display scaled by 2, the shell's physical pixels are twice GTK's
// logical ones, both ways.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.h"

namespace gtk_test {
namespace {

using Kind = shell::WindowEvent::Kind;

TEST(Scale, MonitorsGeometryCommandsAndEventsAreInPhysicalPixels) {
  // The scale is read once, when GTK opens the display.
  if (gdk_display_get_default() != nullptr) GTEST_SKIP() << "GTK already runs in this process";
  setenv("GDK_SCALE", "2", 1);
  TestApp app("com.velto.test.Scale");
  std::vector<shell::Monitor> monitors;
  app.setup = [&](const shell::AppHandle& handle) {
    auto options = app.window_options("main", "velto-local://localhost/blank.html");
    options.inner_size = {500, 300};  // logical
    options.visible = false;
    ASSERT_TRUE(handle.create_window(options));
    auto window = *handle.find_window("main");
    monitors = window.available_monitors().value_or(std::vector<shell::Monitor>{});
    EXPECT_EQ(window.geometry()->inner_size, (shell::PhysicalSize{1000, 600}));
    EXPECT_TRUE(window.send_window_command(shell::command::SetSize{{1200, 800}}));
    EXPECT_TRUE(window.send_window_command(shell::command::SetPosition{{200, 100}}));
    EXPECT_TRUE(window.send_window_command(shell::command::Show{}));
  };
  std::optional<shell::WindowGeometry> placed;
  app.on_change = [&] {
    auto geometry = app.backend().window_geometry("main");
    auto moved = app.seen.events_of(Kind::Moved);
    auto resized = app.seen.events_of(Kind::Resized);
    if (placed || !geometry || geometry->inner_size != shell::PhysicalSize{1200, 800} ||
        geometry->outer_position != shell::PhysicalPosition{200, 100} || moved.empty() ||
        moved.back().position != shell::PhysicalPosition{200, 100} || resized.empty() ||
        resized.back().size != shell::PhysicalSize{1200, 800}) {
      return;
    }
    placed = *geometry;
    app.exit();
  };
  int code = app.run();
  unsetenv("GDK_SCALE");
  ASSERT_EQ(code, 0);

  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].scale, 2.0);
  EXPECT_EQ(monitors[0].size, (shell::PhysicalSize{1920, 1080}));
  EXPECT_EQ(monitors[0].work_area_size, (shell::PhysicalSize{1920, 1080}));
  // The window reached the physical size and position, and its events said so.
  EXPECT_TRUE(placed.has_value());
}

}  // namespace
}  // namespace gtk_test
