#include "gtk/window_events.h"

#include "gtk/gtk_backend.h"
#include "gtk/scale.h"

namespace shell::gtk {

namespace {

WindowEvent event_of(WindowEvent::Kind kind, const NativeWindow& native) {
  WindowEvent event;
  event.kind = kind;
  event.label = native.label;
  return event;
}

gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)widget;
  (void)event;
  auto& native = *static_cast<NativeWindow*>(data);
  WindowEvent close = event_of(WindowEvent::Kind::CloseRequested, native);
  // The answer is read as soon as delivery returns, so a listener must refuse the close during the
  // call; a later change has no effect.
  native.backend->deliver_window_event(close);
  // TRUE keeps the window; FALSE lets GTK destroy it.
  return *close.close_prevented ? TRUE : FALSE;
}

// Moved and Resized go out once per change: the window-state record keeps
// the position before the latest move, which a repeat would overwrite.
void report_frame(NativeWindow& native) {
  GtkWindow* window = native.gtk_window();
  int scale = window_scale(window);
  gint x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);

  PhysicalPosition position{to_physical(x, scale), to_physical(y, scale)};
  if (!native.reported_position && gtk_window_is_maximized(window)) {
    // Placed and then maximized before it was first shown, the window is
    // mapped maximized at once and never reports where it was placed: its
    // frame before maximizing. That place is its first position.
    if (auto placed = native.frame_memory.placed_position(); placed && *placed != position) {
      native.reported_position = *placed;
      WindowEvent moved = event_of(WindowEvent::Kind::Moved, native);
      moved.position = *placed;
      native.backend->deliver_window_event(moved);
    }
  }
  if (native.reported_position != position) {
    native.reported_position = position;
    WindowEvent moved = event_of(WindowEvent::Kind::Moved, native);
    moved.position = position;
    native.backend->deliver_window_event(moved);
  }
  PhysicalSize size{static_cast<std::uint32_t>(to_physical(width, scale)),
                    static_cast<std::uint32_t>(to_physical(height, scale))};
  if (native.reported_size != size) {
    native.reported_size = size;
    WindowEvent resized = event_of(WindowEvent::Kind::Resized, native);
    resized.size = size;
    native.backend->deliver_window_event(resized);
  }
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  (void)widget;
  (void)event;
  auto& native = *static_cast<NativeWindow*>(data);
  // Neither the placements GTK reports for the hidden window nor the
  // frames a show passes through on its way back are moves of the window.
  if (native.frame_memory.configured(live_geometry(native))) report_frame(native);
  return FALSE;
}

gboolean on_map(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)widget;
  (void)event;
  auto& native = *static_cast<NativeWindow*>(data);
  native.frame_memory.mapped();
  if (!native.frame_memory.kept_geometry()) report_frame(native);
  return FALSE;
}

void report_focus(NativeWindow& native, bool focused) {
  // GTK may repeat a focus signal without a change in between; only a real switch is passed on.
  if (native.reported_focus == focused) return;
  native.reported_focus = focused;
  native.backend->deliver_window_event(
      event_of(focused ? WindowEvent::Kind::Focused : WindowEvent::Kind::Unfocused, native));
}

gboolean on_focus_in(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
  (void)widget;
  (void)event;
  report_focus(*static_cast<NativeWindow*>(data), true);
  return FALSE;
}

gboolean on_focus_out(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
  (void)widget;
  (void)event;
  report_focus(*static_cast<NativeWindow*>(data), false);
  return FALSE;
}

void on_destroy(GtkWidget* widget, gpointer data) {
  auto& native = *static_cast<NativeWindow*>(data);
  GtkBackend* backend = native.backend;
  // The event and the backend pointer are copied out first, because native must not be used once
  // forget_window has been called.
  WindowEvent destroyed = event_of(WindowEvent::Kind::Destroyed, native);
  g_signal_handlers_disconnect_by_data(widget, &native);
  // The view can outlive the window if something else still holds a reference, and its handlers
  // would then receive a dangling record.
  g_signal_handlers_disconnect_by_data(native.web_view.get(), &native);
  // Gone from the window list before anyone hears of it.
  backend->forget_window(native);
  backend->deliver_window_event(destroyed);
}

}  // namespace

void connect_window_events(NativeWindow& native) {
  GtkWidget* window = native.window.get();
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &native);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &native);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), &native);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), &native);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), &native);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &native);
}

}  // namespace shell::gtk
