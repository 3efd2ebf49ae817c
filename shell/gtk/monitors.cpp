// Monitors and window geometry as the window system reports them now, in
// physical pixels.
#include <algorithm>

#include "gtk/gtk_backend.h"
#include "gtk/scale.h"

namespace shell::gtk {

namespace {

PhysicalPosition physical_position(int x, int y, int scale) {
  return {to_physical(x, scale), to_physical(y, scale)};
}

// Negative sizes are raised to 0 before the cast: a width of -1 would otherwise wrap to a huge
// unsigned value instead of giving 0.
PhysicalSize physical_size(int width, int height, int scale) {
  return {static_cast<std::uint32_t>(to_physical(std::max(width, 0), scale)),
          static_cast<std::uint32_t>(to_physical(std::max(height, 0), scale))};
}

// Copies what it needs into a plain Monitor. The GdkMonitor still belongs to the display, so
// callers neither keep nor unref it.
Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle geometry;
  GdkRectangle work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  // Position, size and work area are all converted with this monitor's own scale, held at 1 or
  // more.
  int scale = std::max(gdk_monitor_get_scale_factor(monitor), 1);
  const char* model = gdk_monitor_get_model(monitor);
  Monitor result;
  // The model can be null, and a std::string must not be built from a null pointer, so an unnamed
  // monitor gets an empty name.
  result.name = model != nullptr ? model : "";
  result.position = physical_position(geometry.x, geometry.y, scale);
  result.size = physical_size(geometry.width, geometry.height, scale);
  result.work_area_position = physical_position(work_area.x, work_area.y, scale);
  result.work_area_size = physical_size(work_area.width, work_area.height, scale);
  result.scale = scale;
  return result;
}

// A null window falls back to the default display, so available_monitors and primary_monitor still
// answer for an unknown label, while current_monitor fails.
GdkDisplay* display_of(const NativeWindow* native) {
  if (native != nullptr) return gtk_widget_get_display(native->window.get());
  return gdk_display_get_default();
}

}  // namespace

Result<std::vector<Monitor>> GtkBackend::available_monitors(const std::string& label) {
  GdkDisplay* display = display_of(find(label));
  if (display == nullptr) return fail("no display");
  std::vector<Monitor> monitors;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
      monitors.push_back(monitor_of(monitor));
    }
  }
  return monitors;
}

Result<std::optional<Monitor>> GtkBackend::current_monitor(const std::string& label) {
  NativeWindow* native = find(label);
  if (native == nullptr) return fail("window not found");
  // A window that has never been on screen is on no monitor yet.
  GdkWindow* surface = gtk_widget_get_window(native->window.get());
  // A hidden window can still have a surface, so the mapped check is needed as well. The result is
  // a success holding no monitor, distinct from the failure for an unknown label.
  if (surface == nullptr || !gtk_widget_get_mapped(native->window.get())) {
    return std::optional<Monitor>{};
  }
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gtk_widget_get_display(native->window.get()), surface);
  if (monitor == nullptr) return std::optional<Monitor>{};
  return std::optional<Monitor>{monitor_of(monitor)};
}

Result<std::optional<Monitor>> GtkBackend::primary_monitor(const std::string& label) {
  GdkDisplay* display = display_of(find(label));
  if (display == nullptr) return fail("no display");
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display may name no primary monitor; that is an empty answer, not an error.
  if (monitor == nullptr) return std::optional<Monitor>{};
  return std::optional<Monitor>{monitor_of(monitor)};
}

Result<WindowGeometry> GtkBackend::window_geometry(const std::string& label) {
  NativeWindow* native = find(label);
  if (native == nullptr) return fail("window not found");
  // Hidden, GTK would give its own centred placement and "not maximized".
  if (auto kept = native->frame_memory.kept_geometry()) return *kept;
  return live_geometry(*native);
}

// The Hide command calls this before gtk_widget_hide(), so that frame_memory receives the frame
// and maximized state the window had on screen.
WindowGeometry live_geometry(const NativeWindow& native) {
  GtkWindow* window = native.gtk_window();
  // show_window and the move and resize commands convert back with the same window_scale(), so
  // both directions must keep using it.
  int scale = window_scale(window);
  gint x = 0, y = 0, width = 0, height = 0;
  // The frame's top-left corner (title bar included), as gtk_window_move()
  // takes it back; the size without any decoration.
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  GdkWindow* surface = gtk_widget_get_window(native.window.get());
  // Before the window is realized there is no surface; the empty state then makes minimized and
  // fullscreen false. GTK 3 has no getter on GtkWindow for these two, hence the GDK flags.
  GdkWindowState state = surface != nullptr ? gdk_window_get_state(surface) : GdkWindowState{};

  WindowGeometry geometry;
  geometry.outer_position = physical_position(x, y, scale);
  geometry.inner_size = physical_size(width, height, scale);
  geometry.maximized = gtk_window_is_maximized(window) != FALSE;
  geometry.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  geometry.visible = gtk_widget_get_visible(native.window.get()) != FALSE;
  geometry.decorated = gtk_window_get_decorated(window) != FALSE;
  geometry.resizable = gtk_window_get_resizable(window) != FALSE;
  geometry.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return geometry;
}

}  // namespace shell::gtk
