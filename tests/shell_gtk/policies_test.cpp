// The navigation and new-window hooks decide what a web view may do: a
// cancelled navigation loads nothing, a request for a new window creates
// nothing, and printing shows no dialog.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "web/url.h"

namespace gtk_test {
namespace {

// Matches substrings, so a short part such as "popup" covers both popup.html and popup_link.html.
bool any_contains(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

// Counts visible windows only, since GTK's list of toplevels also holds hidden ones.
int visible_toplevels() {
  int count = 0;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) ++count;
  }
  g_list_free(windows);
  return count;
}

// The starting page tries a blocked frame and a blocked page, then goes on to nav_next.html.
// Refusals are checked from three sides: the hook was asked, no file was requested, and no script
// of the blocked pages reported.
TEST(Policies, CancelledNavigationsOfPageAndFrameLoadNothingAndAllowedOnesLoad) {
  TestApp app("com.velto.test.Navigation");
  app.allow_navigation = [](const web::Url& url) {
    // The one word covers both /blocked.html and /blocked_frame.html, while nav_top.html and
    // nav_next.html pass.
    return url.pathname().find("blocked") == std::string::npos;
  };
  app.setup = [&](const shell::AppHandle& handle) {
    ASSERT_TRUE(
        handle.create_window(app.window_options("main", "velto-local://localhost/nav_top.html")));
  };
  auto next_loaded = [&] {
    return std::any_of(
        app.seen.page_loads.begin(), app.seen.page_loads.end(),
        [](const PageLoad& load) { return load.event.url.ends_with("nav_next.html"); });
  };
  app.on_change = [&] {
    // The page's script can report before its load is finished, so both signs are awaited; leaving
    // at the first could miss the second entry in page_loads.
    if (app.seen.has_message("step", "next") && next_loaded()) app.exit();
  };
  ASSERT_EQ(app.run(), 0);

  // The hook was asked about the frame and the page alike.
  EXPECT_TRUE(any_contains(app.seen.navigations, "/blocked_frame.html"));
  EXPECT_TRUE(any_contains(app.seen.navigations, "/blocked.html"));
  EXPECT_TRUE(any_contains(app.seen.navigations, "/nav_next.html"));
  // Refused: never requested, never run; the page stayed and went on.
  EXPECT_FALSE(any_contains(app.seen.local_requests, "blocked"));
  EXPECT_FALSE(app.seen.has_message("step", "blocked-loaded"));
  EXPECT_FALSE(app.seen.has_message("step", "blocked_frame-loaded"));
  EXPECT_TRUE(app.seen.has_message("step", "still-here"));

  std::vector<std::string> finished;
  for (const auto& load : app.seen.page_loads) {
    EXPECT_EQ(load.label, "main");
    EXPECT_EQ(load.event.kind, shell::PageLoadEvent::Kind::Finished);
    finished.push_back(load.event.url);
  }
  // Compares the whole list in order, so a finished load for a refused navigation, or a repeated
  // one, fails the test.
  EXPECT_EQ(finished, (std::vector<std::string>{"velto-local://localhost/nav_top.html",
                                                "velto-local://localhost/nav_next.html"}));
}

// The page tries window.open, a link with a blank target and printing, then reports "done". The
// new-window hook in window_options() records each target and answers Deny.
TEST(Policies, WindowOpenAndBlankTargetLinksCreateNothingAndPrintShowsNoDialog) {
  TestApp app("com.velto.test.NewWindow");
  app.setup = [&](const shell::AppHandle& handle) {
    auto options = app.window_options("main", "velto-local://localhost/new_window.html");
    ASSERT_TRUE(handle.create_window(options));
    // Shown explicitly so that "main" itself is counted among the visible windows, which makes the
    // expected count 1.
    ASSERT_TRUE(handle.find_window("main")->send_window_command(shell::command::Show{}));
  };
  int toplevels_at_end = -1;
  app.on_change = [&] {
    // The starting value -1 marks the count as not yet taken, so later changes can't overwrite it.
    if (app.seen.has_message("step", "done") && toplevels_at_end < 0) {
      // Counted before exit() is called, while the windows are still there.
      toplevels_at_end = visible_toplevels();
      app.exit();
    }
  };
  ASSERT_EQ(app.run(), 0);

  // Both targets must have reached the hook, in this order; the checks below show that neither was
  // loaded.
  EXPECT_EQ(app.seen.new_windows,
            (std::vector<std::string>{"velto-local://localhost/popup.html",
                                      "velto-local://localhost/popup_link.html"}));
  for (const auto& message : app.seen.messages()) {
    if (message.value("step", "") == "opened") {
      // The page reports whether its window.open call returned null, as a denied request should
      // look to a script.
      EXPECT_EQ(message["isNull"], true);
    }
  }
  EXPECT_FALSE(any_contains(app.seen.local_requests, "popup"));
  EXPECT_FALSE(app.seen.has_message("step", "popup-loaded"));
  EXPECT_FALSE(app.seen.has_message("step", "popup_link-loaded"));
  // Only window "main": no new window and no print dialog.
  EXPECT_EQ(toplevels_at_end, 1);
}

}  // namespace
}  // namespace gtk_test
