// Windows: close requests, placement commands and the events they cause,
// focus, and the title bar drawn over the page.
#include <gtest/gtest.h>

#include "desktop_tools.h"
#include "harness.h"

namespace gtk_test {
namespace {

using Kind = shell::WindowEvent::Kind;

// Dereferences the lookup without checking it, so call it only after "main" has been created.
shell::WindowHandle main_window(const shell::AppHandle& handle) {
  return *handle.find_window("main");
}

TEST(Window, PreventedCloseKeepsTheWindowAndAnUnpreventedOneDestroysIt) {
  TestApp app("com.velto.test.Close");
  int close_requests = 0;
  bool kept_after_first = false;
  // Starts as true, the failing value, so the expectation below holds only if the Destroyed event
  // came and found the window already gone from the backend's list.
  bool listed_when_destroyed = true;
  bool asked = false;
  app.on_window_event = [&](const shell::WindowEvent& event) {
    // The counter rises only for close requests, because && stops at any other kind. Request 1 is
    // prevented; request 2 finds the count at 2 and goes through.
    if (event.kind == Kind::CloseRequested && ++close_requests == 1) event.prevent_close();
    if (event.kind == Kind::Destroyed) {
      listed_when_destroyed = app.backend().has_window("main");
      app.exit();
    }
  };
  app.setup = [&](const shell::AppHandle& handle) {
    ASSERT_TRUE(
        handle.create_window(app.window_options("main", "velto-local://localhost/blank.html")));
  };
  app.on_change = [&] {
    // Changes keep arriving after "loaded" has been recorded; the flag makes the pair of close
    // requests go out once.
    if (asked || !app.seen.has_message("step", "loaded")) return;
    asked = true;
    send_close_request(find_gtk_window("main"));
    // The pause leaves time for the first request to be handled. Checking straight away would find
    // the window there even if the prevention had no effect.
    app.after(std::chrono::milliseconds(300), [&] {
      // Both sides are asked, since the backend's record and the GTK window could disagree about
      // whether the window survived.
      kept_after_first = app.backend().has_window("main") && find_gtk_window("main") != nullptr;
      send_close_request(find_gtk_window("main"));
    });
  };
  ASSERT_EQ(app.run(), 0);

  EXPECT_EQ(close_requests, 2);
  EXPECT_TRUE(kept_after_first);
  EXPECT_FALSE(listed_when_destroyed);
  EXPECT_EQ(app.seen.events_of(Kind::Destroyed).size(), 1u);
  EXPECT_EQ(find_gtk_window("main"), nullptr);
}

// The placement of a new window: created hidden, sized and positioned, then
// shown and focused, with commands that do not wait for each other.
TEST(Window, HiddenWindowIsShownWhereSizeAndPositionCommandsPutIt) {
  TestApp app("com.velto.test.Placement");
  std::optional<shell::WindowGeometry> before_show;
  // The outer optional tells whether the question was asked at all, the inner one whether the
  // window was on a monitor. A plain optional could not tell "not asked" from "on no monitor".
  std::optional<std::optional<shell::Monitor>> monitor_before_show;
  std::optional<shell::WindowGeometry> placed;
  std::optional<std::optional<shell::Monitor>> monitor_when_placed;
  app.setup = [&](const shell::AppHandle& handle) {
    auto options = app.window_options("main", "velto-local://localhost/blank.html");
    options.visible = false;
    options.center = true;
    options.min_inner_size = shell::LogicalSize{400, 300};
    ASSERT_TRUE(handle.create_window(options));
    auto window = main_window(handle);
    // Read before any command is sent, so it shows the window as it was created: hidden and not
    // yet placed.
    before_show = *window.geometry();
    monitor_before_show = *window.current_monitor();
    // The four commands go out back to back without waiting for events. The window was created
    // centred, so the explicit position must also win over that.
    EXPECT_TRUE(window.send_window_command(shell::command::SetSize{{900, 650}}));
    EXPECT_TRUE(window.send_window_command(shell::command::SetPosition{{120, 80}}));
    EXPECT_TRUE(window.send_window_command(shell::command::Show{}));
    EXPECT_TRUE(window.send_window_command(shell::command::SetFocus{}));
  };
  app.on_change = [&] {
    // Once the placement is recorded, later changes must not overwrite it or exit again.
    if (placed) return;
    auto geometry = app.backend().window_geometry("main");
    auto moved = app.seen.events_of(Kind::Moved);
    auto resized = app.seen.events_of(Kind::Resized);
    // Waits for the geometry and the events to agree. The geometry alone could already be right
    // while the last Moved or Resized event is still to come, and the checks after the run need
    // those events too.
    if (!geometry || geometry->inner_size != shell::PhysicalSize{900, 650} ||
        geometry->outer_position != shell::PhysicalPosition{120, 80} ||
        app.seen.events_of(Kind::Focused).empty() || moved.empty() ||
        moved.back().position != shell::PhysicalPosition{120, 80} || resized.empty() ||
        resized.back().size != shell::PhysicalSize{900, 650}) {
      return;
    }
    placed = *geometry;
    monitor_when_placed = *app.backend().current_monitor("main");
    app.exit();
  };
  ASSERT_EQ(app.run(), 0);

  ASSERT_TRUE(before_show && placed);
  EXPECT_FALSE(before_show->visible);
  EXPECT_EQ(*monitor_before_show, std::nullopt);  // never on screen yet
  EXPECT_TRUE(placed->visible);
  EXPECT_FALSE(placed->maximized);
  EXPECT_FALSE(placed->minimized);
  EXPECT_TRUE(placed->decorated);
  EXPECT_TRUE(placed->resizable);
  // The first test is that the monitor was asked for, the second that there was one, unlike before
  // the window was shown.
  ASSERT_TRUE(monitor_when_placed && monitor_when_placed->has_value());

  auto moved = app.seen.events_of(Kind::Moved);
  auto resized = app.seen.events_of(Kind::Resized);
  ASSERT_FALSE(moved.empty());
  ASSERT_FALSE(resized.empty());
  EXPECT_EQ(moved.back().position, (shell::PhysicalPosition{120, 80}));
  EXPECT_EQ(resized.back().size, (shell::PhysicalSize{900, 650}));
  // Compares neighbours only: returning to an earlier position is a real move, while the same
  // position twice in a row is a repeated report.
  for (std::size_t i = 1; i < moved.size(); ++i) {
    EXPECT_NE(moved[i].position, moved[i - 1].position) << "a move reported twice";
  }
  for (std::size_t i = 1; i < resized.size(); ++i) {
    EXPECT_NE(resized[i].size, resized[i - 1].size) << "a resize reported twice";
  }
}

TEST(Window, FocusMovesBetweenWindowsAndIsReportedOncePerChange) {
  TestApp app("com.velto.test.Focus");
  bool second_focused = false;
  app.setup = [&](const shell::AppHandle& handle) {
    ASSERT_TRUE(
        handle.create_window(app.window_options("a", "velto-local://localhost/blank.html")));
    ASSERT_TRUE(
        handle.create_window(app.window_options("b", "velto-local://localhost/blank.html")));
    // Focus is asked for "a" although "b" was created after it, so the outcome does not rest on
    // creation order.
    EXPECT_TRUE(handle.find_window("a")->send_window_command(shell::command::SetFocus{}));
  };
  app.on_change = [&] {
    auto focused = app.seen.events_of(Kind::Focused);
    // Looks at the latest Focused event. The flag keeps the request for "b" from being sent again
    // while "a" is still the last one reported.
    if (!second_focused && !focused.empty() && focused.back().label == "a") {
      second_focused = true;
      (void)app.handle().find_window("b")->send_window_command(shell::command::SetFocus{});
    }
    if (!focused.empty() && focused.back().label == "b") app.exit();
  };
  ASSERT_EQ(app.run(), 0);

  // Keeps both kinds in one list in order of arrival, which separate lists per kind would lose.
  // The comparison then fails on a repeat, on "b" gaining focus before "a" has lost it, or on "b"
  // having had focus earlier.
  std::vector<std::pair<Kind, std::string>> focus_events;
  for (const auto& event : app.seen.window_events) {
    if (event.kind == Kind::Focused || event.kind == Kind::Unfocused) {
      focus_events.emplace_back(event.kind, event.label);
    }
  }
  EXPECT_EQ(focus_events, (std::vector<std::pair<Kind, std::string>>{
                              {Kind::Focused, "a"}, {Kind::Unfocused, "a"}, {Kind::Focused, "b"}}));
}

TEST(Window, NavigateLoadsTheAddressAndHideHidesTheWindow) {
  TestApp app("com.velto.test.NavigateHide");
  bool navigated = false;
  std::optional<bool> visible_after_hide;
  app.setup = [&](const shell::AppHandle& handle) {
    ASSERT_TRUE(
        handle.create_window(app.window_options("main", "velto-local://localhost/blank.html")));
  };
  app.on_change = [&] {
    if (!navigated && app.seen.has_message("step", "loaded")) {
      // Set before the command, so that a change arriving while the page loads does not navigate a
      // second time.
      navigated = true;
      EXPECT_TRUE(app.backend().window_command(
          "main", shell::command::Navigate{"velto-local://localhost/nav_next.html"}));
    }
    // The "next" message is taken as the sign that the second page ran, so the window is hidden
    // only after the navigation has succeeded.
    if (!visible_after_hide && app.seen.has_message("step", "next")) {
      EXPECT_TRUE(app.backend().window_command("main", shell::command::Hide{}));
      // Read straight after Hide with no event in between: the geometry must already tell that the
      // window is hidden.
      visible_after_hide = app.backend().window_geometry("main")->visible;
      app.exit();
    }
  };
  ASSERT_EQ(app.run(), 0);
  EXPECT_EQ(app.seen.navigations.back(), "velto-local://localhost/nav_next.html");
  // An optional that was never set does not equal false, so this also fails if the window was
  // never hidden.
  EXPECT_EQ(visible_after_hide, false);
  EXPECT_EQ(find_gtk_window("main") != nullptr, true);  // hidden, not gone
}

TEST(Window, ANewWindowIsCentredAndKeepsItsMinimumSize) {
  TestApp app("com.velto.test.CentreAndMinimum");
  std::optional<shell::WindowGeometry> shown;
  bool shrunk = false;
  app.setup = [&](const shell::AppHandle& handle) {
    auto options = app.window_options("main", "velto-local://localhost/blank.html");
    options.center = true;
    options.inner_size = {800, 600};
    options.min_inner_size = shell::LogicalSize{500, 400};
    ASSERT_TRUE(handle.create_window(options));
  };
  app.on_change = [&] {
    auto geometry = app.backend().window_geometry("main");
    if (!geometry) return;
    // The position counts only once a move has been reported and the window has its full size; a
    // reading taken earlier could be of a window not yet centred.
    if (!shown && !app.seen.events_of(Kind::Moved).empty() &&
        geometry->inner_size == shell::PhysicalSize{800, 600}) {
      shown = *geometry;
      shrunk = true;
      // Asks for less than the minimum in both directions; 100 x 100 must end as 500 x 400, and
      // the run exits with 0 only when it does.
      EXPECT_TRUE(app.backend().window_command("main", shell::command::SetSize{{100, 100}}));
    }
    if (shrunk && geometry->inner_size == shell::PhysicalSize{500, 400}) app.exit();
  };
  ASSERT_EQ(app.run(), 0);
  ASSERT_TRUE(shown);
  // Centred on the 1920 x 1080 screen, give or take the window's border.
  EXPECT_NEAR(shown->outer_position.x + 400, 960, 8);
  // The left side is the middle of the window: 300 is half its height of 600, and 540 half of
  // 1080. The top edge therefore has to lie between 232 and 248.
  EXPECT_NEAR(shown->outer_position.y + 300, 540, 8);
}

TEST(Window, MonitorsHaveWorkAreasInsideTheirScreens) {
  TestApp app("com.velto.test.Monitors");
  std::vector<shell::Monitor> monitors;
  std::optional<shell::Monitor> primary;
  app.setup = [&](const shell::AppHandle& handle) {
    ASSERT_TRUE(
        handle.create_window(app.window_options("main", "velto-local://localhost/blank.html")));
    auto window = main_window(handle);
    // A failed query becomes an empty list, which the check after the run reports, instead of an
    // access to a missing value inside setup.
    monitors = window.available_monitors().value_or(std::vector<shell::Monitor>{});
    primary = window.primary_monitor().value_or(std::nullopt);
    // Monitors can be asked for as soon as the window exists, so the run ends without waiting for
    // the page.
    handle.exit(0);
  };
  ASSERT_EQ(app.run(), 0);

  ASSERT_FALSE(monitors.empty());
  for (const auto& monitor : monitors) {
    EXPECT_GT(monitor.work_area_size.width, 0u);
    EXPECT_GT(monitor.work_area_size.height, 0u);
    EXPECT_GE(monitor.work_area_position.x, monitor.position.x);
    EXPECT_GE(monitor.work_area_position.y, monitor.position.y);
    // Widened to 64 bits so that a signed position and an unsigned width add up without wrapping:
    // a screen at -1920 with width 1920 ends at 0.
    EXPECT_LE(monitor.work_area_position.x + std::int64_t{monitor.work_area_size.width},
              monitor.position.x + std::int64_t{monitor.size.width});
    EXPECT_LE(monitor.work_area_position.y + std::int64_t{monitor.work_area_size.height},
              monitor.position.y + std::int64_t{monitor.size.height});
    EXPECT_GE(monitor.scale, 1.0);
  }
  // The test display is one 1920 x 1080 screen.
  EXPECT_EQ(monitors.front().size, (shell::PhysicalSize{1920, 1080}));
  ASSERT_TRUE(primary.has_value());
  EXPECT_EQ(*primary, monitors.front());
}

}  // namespace
}  // namespace gtk_test
