// Under a window manager: maximizing and minimizing, and the outer position
// of a framed window, as the window-state record reads them back.
#include <gtest/gtest.h>

#include "desktop_tools.h"
#include "harness.h"
#include "window_manager.h"

namespace gtk_test {
namespace {

using Kind = shell::WindowEvent::Kind;

// One window manager for all of these tests: started once, it stays until
// the last of them has run.
class UnderWindowManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { manager_ = new WindowManager(); }
  static void TearDownTestSuite() {
    delete manager_;
    manager_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(manager_ != nullptr && manager_->running()); }

 private:
  static WindowManager* manager_;
};

WindowManager* UnderWindowManager::manager_ = nullptr;

// Steps run one after the other, each once the previous one's condition
// holds for window "main".
struct Script {
  std::vector<std::pair<std::function<bool(const shell::WindowGeometry&)>, std::function<void()>>>
      steps;
  std::size_t next = 0;
  std::vector<shell::WindowGeometry> seen;

  void advance(TestApp& app) {
    auto geometry = app.backend().window_geometry("main");
    while (geometry && next < steps.size() && steps[next].first(*geometry)) {
      seen.push_back(*geometry);
      steps[next++].second();
    }
  }
};

TEST_F(UnderWindowManager, MaximizeAndToggleMaximizeAreReadBackAndMovesAreReportedOnce) {
  TestApp app("com.velto.test.Maximize");
  Script script;
  auto command = [&](shell::WindowCommand command) {
    return [&app, command] { EXPECT_TRUE(app.backend().window_command("main", command)); };
  };
  auto maximized = [](bool wanted) {
    return [wanted](const shell::WindowGeometry& g) { return g.maximized == wanted; };
  };
  script.steps = {
      {[](const shell::WindowGeometry& g) { return g.visible; },
       command(shell::command::Maximize{})},
      {maximized(true), command(shell::command::ToggleMaximize{})},
      {maximized(false), command(shell::command::ToggleMaximize{})},
      {maximized(true), [&] { app.exit(); }},
  };
  app.setup = [&](const shell::AppHandle& handle) {
    auto options = app.window_options("main", "velto-local://localhost/blank.html");
    options.title_bar_overlay = true;
    ASSERT_TRUE(handle.create_window(options));
    app.after(std::chrono::milliseconds(300), [&] { script.advance(app); });
  };
  app.on_change = [&] { script.advance(app); };
  ASSERT_EQ(app.run(), 0);

  ASSERT_EQ(script.seen.size(), 4u);
  EXPECT_GT(script.seen[1].inner_size.width, script.seen[2].inner_size.width);
  auto moved = app.seen.events_of(Kind::Moved);
  for (std::size_t i = 1; i < moved.size(); ++i) {
    EXPECT_NE(moved[i].position, moved[i - 1].position) << "a move reported twice";
  }
}

TEST_F(UnderWindowManager, AMinimizedWindowIsReadBackAsSuchAndUnminimizeRestoresIt) {
  TestApp app("com.velto.test.Minimize");
  Script script;
  // Only a window the window manager has mapped can be minimized.
  auto mapped = [] {
    GtkWindow* window = find_gtk_window("main");
    GdkWindow* surface = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    return surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_WITHDRAWN) == 0;
  };
  script.steps = {
      {[&](const shell::WindowGeometry& g) { return g.visible && !g.minimized && mapped(); },
       [&] { gtk_window_iconify(find_gtk_window("main")); }},
      {[](const shell::WindowGeometry& g) { return g.minimized; },
       [&] { EXPECT_TRUE(app.backend().window_command("main", shell::command::Unminimize{})); }},
      {[](const shell::WindowGeometry& g) { return !g.minimized; }, [&] { app.exit(); }},
  };
  app.setup = [&](const shell::AppHandle& handle) {
    ASSERT_TRUE(
        handle.create_window(app.window_options("main", "velto-local://localhost/blank.html")));
    app.after(std::chrono::milliseconds(300), [&] { script.advance(app); });
  };
  // The window manager's state changes arrive without a shell event; look
  // again now and then.
  std::function<void()> poll = [&] {
    script.advance(app);
    app.after(std::chrono::milliseconds(100), poll);
  };
  app.on_change = [&] { script.advance(app); };
  app.after(std::chrono::milliseconds(100), poll);
  ASSERT_EQ(app.run(), 0);
  ASSERT_EQ(script.seen.size(), 3u);
  EXPECT_TRUE(script.seen[2].visible);
}

TEST_F(UnderWindowManager, TheOuterPositionOfAFramedWindowIsItsFramesCorner) {
  TestApp app("com.velto.test.Framed");
  std::optional<shell::WindowGeometry> placed;
  gint content_x = 0, content_y = 0;
  app.setup = [&](const shell::AppHandle& handle) {
    // An ordinary window: the window manager draws its frame and title bar.
    ASSERT_TRUE(
        handle.create_window(app.window_options("main", "velto-local://localhost/blank.html")));
    EXPECT_TRUE(
        handle.find_window("main")->send_window_command(shell::command::SetPosition{{150, 120}}));
  };
  // Wait until the window manager has framed the window, it stands where it
  // was put and that move has been reported.
  std::function<void()> poll = [&] {
    auto geometry = app.backend().window_geometry("main");
    GtkWindow* window = find_gtk_window("main");
    GdkWindow* surface = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (geometry && surface != nullptr &&
        geometry->outer_position == shell::PhysicalPosition{150, 120}) {
      gdk_window_get_origin(surface, &content_x, &content_y);
      auto moved = app.seen.events_of(Kind::Moved);
      if (content_y > 120 && !moved.empty() &&
          moved.back().position == shell::PhysicalPosition{150, 120}) {
        placed = *geometry;
        return app.exit();
      }
    }
    app.after(std::chrono::milliseconds(50), poll);
  };
  app.after(std::chrono::milliseconds(50), poll);
  ASSERT_EQ(app.run(), 0);
  ASSERT_TRUE(placed);
  // The content lies inside the frame, below the window manager's title bar.
  EXPECT_GE(content_x, 150);
  EXPECT_GT(content_y, 120);
}

}  // namespace
}  // namespace gtk_test
