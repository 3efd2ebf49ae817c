// The title bar over the page: the web view covers the whole window, no
// title bar takes room, and the window buttons sit at the inset and work.
// Dragging starts from the page's own press.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "desktop_tools.h"
#include "harness.h"

namespace gtk_test {
namespace {

using Kind = shell::WindowEvent::Kind;

// A snapshot of the widget positions in a window, taken during the run because the widgets may not
// outlive it. The test compares it after the loop has ended.
struct Layout {
  GtkAllocation content{};
  GtkAllocation page{};
  // Where the window buttons begin, in the content's coordinates.
  std::optional<std::pair<int, int>> buttons;
  // A borrowed pointer, usable only while the window exists.
  GtkWidget* button_bar = nullptr;
  bool title_bar_shown = true;
};

// Expects the window's single child to be a container with the web view and the button bar as
// direct children; the bar is recognized by being a GtkHeaderBar inside the content instead of the
// window's titlebar. Without such a bar, buttons stays empty.
Layout layout_of(GtkWindow* window) {
  Layout layout;
  GtkWidget* titlebar = gtk_window_get_titlebar(window);
  layout.title_bar_shown = titlebar != nullptr && gtk_widget_get_visible(titlebar);
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
  gtk_widget_get_allocation(content, &layout.content);
  GList* children = gtk_container_get_children(GTK_CONTAINER(content));
  for (GList* item = children; item != nullptr; item = item->next) {
    GtkWidget* child = GTK_WIDGET(item->data);
    if (WEBKIT_IS_WEB_VIEW(child)) gtk_widget_get_allocation(child, &layout.page);
    gint x = 0, y = 0;
    // Translating the bar's own origin (0, 0) gives its place relative to the content, which can
    // be compared directly with the inset.
    if (GTK_IS_HEADER_BAR(child) &&
        gtk_widget_translate_coordinates(child, content, 0, 0, &x, &y)) {
      layout.buttons = std::make_pair(x, y);
      layout.button_bar = child;
    }
  }
  g_list_free(children);
  return layout;
}

// Measures the layout once the page has loaded, then clicks the close button with a real pointer
// event. The close request that follows is the only way to exit code 0, so the run itself proves
// that the button works.
TEST(TitleBar, PageCoversTheWindowAndTheButtonsSitAtTheInsetAndClose) {
  TestApp app("com.velto.test.TitleBar");
  std::optional<Layout> layout;
  int close_requests = 0;
  app.on_window_event = [&](const shell::WindowEvent& event) {
    if (event.kind != Kind::CloseRequested) return;
    ++close_requests;
    // Refuses the close so that the run ends through exit() below, after the request has been
    // counted.
    event.prevent_close();
    app.exit();
  };
  app.setup = [&](const shell::AppHandle& handle) {
    auto options = app.window_options("main", "velto-local://localhost/drag.html");
    options.title_bar_overlay = true;
    options.hidden_title = true;
    options.window_button_inset = shell::LogicalSize{18, 18};
    ASSERT_TRUE(handle.create_window(options));
  };
  app.on_change = [&] {
    // The first pass fills layout, so the click is sent only once however many changes follow.
    if (layout || !app.seen.has_message("step", "loaded")) return;
    GtkWindow* window = find_gtk_window("main");
    layout = layout_of(window);
    // Without buttons there is nothing to click, so the run ends at once with code 1 instead of
    // waiting out the 15 seconds.
    if (!layout->buttons) return app.exit(1);
    // The close button is the first one, at the inset.
    gint x = 0, y = 0;
    // A point 8 pixels into the bar, translated to window coordinates: with the inset of 18 and
    // the content at the window's origin this is (26, 26).
    gtk_widget_translate_coordinates(layout->button_bar, GTK_WIDGET(window), 8, 8, &x, &y);
    xdotool({"mousemove", "--window", std::to_string(x_window_of(window)), std::to_string(x),
             std::to_string(y), "click", "1"});
  };
  ASSERT_EQ(app.run(std::chrono::seconds(15)), 0);

  ASSERT_TRUE(layout && layout->buttons);
  EXPECT_FALSE(layout->title_bar_shown);
  // Equal position and size mean the page fills the content, with the buttons lying over it rather
  // than beside it.
  EXPECT_EQ(layout->page.x, layout->content.x);
  EXPECT_EQ(layout->page.y, layout->content.y);
  EXPECT_EQ(layout->page.width, layout->content.width);
  EXPECT_EQ(layout->page.height, layout->content.height);
  EXPECT_EQ(*layout->buttons, std::make_pair(18, 18));
  EXPECT_EQ(close_requests, 1);
}

// The steps follow one another through callbacks: the page loads at (100, 100), the pointer
// presses on it, the page reports "pressed", the drag starts, and the pointer moves by (60, 40).
// The window must end at (160, 140).
TEST(TitleBar, StartDraggingMovesTheWindowWithThePointerFromThePagesPress) {
  TestApp app("com.velto.test.Drag");
  bool pressed = false;
  std::optional<shell::PhysicalPosition> start;
  app.setup = [&](const shell::AppHandle& handle) {
    auto options = app.window_options("main", "velto-local://localhost/drag.html");
    options.title_bar_overlay = true;
    ASSERT_TRUE(handle.create_window(options));
    EXPECT_TRUE(
        handle.find_window("main")->send_window_command(shell::command::SetPosition{{100, 100}}));
  };
  app.on_bridge_call = [&](const BridgeCall& call, shell::BridgeResponder respond) {
    // This hook replaces the default answer, so it must respond to each call itself, including
    // those it otherwise ignores.
    respond(R"({"ok":null})");
    if (call.message.value("step", "") != "pressed" || pressed) return;
    pressed = true;
    // What the page's drag handler asks for, after the press reached it.
    EXPECT_TRUE(app.backend().window_command("main", shell::command::StartDragging{}));
    // The pointer moves only after the loop has had 100 ms to run with the drag under way. The
    // release comes last, since it ends the drag.
    app.after(std::chrono::milliseconds(100), [] {
      xdotool({"mousemove_relative", "--sync", "60", "40"});
      xdotool({"mouseup", "1"});
    });
  };
  app.on_change = [&] {
    auto geometry = app.backend().window_geometry("main");
    // Waits for both the loaded page and the requested position, so that the press reaches the
    // page and the move is measured from a known place. Once start is set, the press is not sent
    // again.
    if (!start && app.seen.has_message("step", "loaded") && geometry &&
        geometry->outer_position == shell::PhysicalPosition{100, 100}) {
      start = geometry->outer_position;
      GtkWindow* window = find_gtk_window("main");
      xdotool({"mousemove", "--window", std::to_string(x_window_of(window)), "300", "300",
               "mousedown", "1"});
    }
    if (start && geometry && geometry->outer_position == shell::PhysicalPosition{160, 140}) {
      app.exit();
    }
  };
  ASSERT_EQ(app.run(std::chrono::seconds(15)), 0);

  auto moved = app.seen.events_of(Kind::Moved);
  ASSERT_FALSE(moved.empty());
  // Checks that the backend also reported the final position as an event, not only through
  // window_geometry().
  EXPECT_EQ(moved.back().position, (shell::PhysicalPosition{160, 140}));
}

// The drag is requested straight from setup, before any pointer button has been pressed on the
// window, so the command must report failure.
TEST(TitleBar, StartDraggingWithoutAPressFails) {
  TestApp app("com.velto.test.DragWithoutPress");
  shell::Status status;
  app.setup = [&](const shell::AppHandle& handle) {
    ASSERT_TRUE(
        handle.create_window(app.window_options("main", "velto-local://localhost/blank.html")));
    // Sent directly to the GTK backend, so the status tested is the backend's own answer.
    status = app.backend().window_command("main", shell::command::StartDragging{});
    handle.exit(0);
  };
  ASSERT_EQ(app.run(), 0);
  EXPECT_FALSE(status);
}

}  // namespace
}  // namespace gtk_test
