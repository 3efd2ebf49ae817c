// Making a window: a GtkApplicationWindow whose whole content is the web
// view, with the window buttons drawn over it when the title bar overlays
// the page.
#include <cmath>

#include "gtk/gtk_backend.h"
#include "gtk/title_bar.h"
#include "gtk/web_view.h"
#include "gtk/window_events.h"

namespace shell::gtk {

namespace {

// Rounds to the nearest whole unit, halves away from zero: 800.5 becomes 801 and 799.4 becomes
// 799.
int logical(double length) { return static_cast<int>(std::lround(length)); }

// Where a compositor runs, the window gets an alpha channel and paints no
// background of its own. Without one nothing could show through, so the
// theme's window background stays behind the page.
void make_window_transparent(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (!gdk_screen_is_composited(screen)) return;
  GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
  if (visual == nullptr) return;
  // A visual takes effect only when the widget is realized, so this has to happen before the
  // window is first shown.
  gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
}

void set_window_icon(GtkWindow* window, const Context& context) {
  const auto width = context.default_window_icon_width;
  const auto height = context.default_window_icon_height;
  const auto& rgba = context.default_window_icon;
  // Four bytes per pixel: a 32 x 32 icon must hold exactly 4096 bytes. The pixbuf reads by width
  // and height alone, so a shorter buffer would be read past its end. Widening to size_t first
  // keeps the product from wrapping in 32 bits.
  if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) return;
  // g_bytes_new copies the pixels, so the icon does not depend on the context's buffer. The pixbuf
  // holds its own reference to the copy, which is why this one can be released below.
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  auto pixbuf =
      adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                      static_cast<int>(height), static_cast<int>(width * 4)));
  g_bytes_unref(bytes);
  gtk_window_set_icon(window, pixbuf.get());
}

}  // namespace

Status GtkBackend::create_window(const WindowOptions& options,
                                 const std::vector<PageScript>& scripts) {
  // Both refusals come before any widget exists, so a failed call leaves nothing to undo.
  if (!application_ || !web_context_) return fail("the event loop is not running");
  if (has_window(options.label)) {
    return fail("a window with the label `" + options.label + "` already exists");
  }
  auto native = std::make_unique<NativeWindow>();
  native->backend = this;
  native->label = options.label;
  native->options = options;

  // GTK owns the reference to a new toplevel, so the record retains one of its own instead of
  // adopting it.
  native->window = retain(gtk_application_window_new(application_.get()));
  GtkWidget* window = native->window.get();
  GtkWindow* gtk_window = native->gtk_window();
  gtk_window_set_title(gtk_window, options.title.c_str());
  gtk_window_set_default_size(gtk_window, logical(options.inner_size.width),
                              logical(options.inner_size.height));
  if (options.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  if (options.title_bar_overlay) hide_title_bar(gtk_window);
  if (options.transparent) make_window_transparent(window);
  if (context_ != nullptr) set_window_icon(gtk_window, *context_);

  GtkWidget* overlay = gtk_overlay_new();
  // The minimum is requested on the content, not the window, so decorations are not counted in it.
  // GTK will not let the user shrink a window below what its child requests.
  if (options.min_inner_size) {
    gtk_widget_set_size_request(overlay, logical(options.min_inner_size->width),
                                logical(options.min_inner_size->height));
  }
  native->web_view = retain(make_web_view(web_context_.get(), options, scripts));
  // The view paints an opaque background by default, which would hide the transparent window
  // behind it.
  if (options.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(native->view(), &clear);
  }
  // Added as the overlay's main child, so the window buttons are stacked above the page.
  gtk_container_add(GTK_CONTAINER(overlay), native->web_view.get());
  if (options.title_bar_overlay) {
    add_window_buttons(GTK_OVERLAY(overlay),
                       options.window_button_inset.value_or(LogicalSize{0, 0}));
  }
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show(native->web_view.get());
  gtk_widget_show(overlay);

  // Connected before the window is maximized, loaded or shown, so the events those steps cause are
  // not missed.
  connect_window_events(*native);
  connect_web_view(*native);
  connect_policies(*native);
  if (options.maximized) gtk_window_maximize(gtk_window);
  if (options.fullscreen) gtk_window_fullscreen(gtk_window);

  // native is empty after the move below, so the reference is taken first. Only the pointer moves;
  // the record stays where it is on the heap, which keeps the address given to the signal handlers
  // valid.
  NativeWindow& made = *native;
  {
    // The lock covers just the insertion, so loading and showing, which can run signal handlers,
    // happen with the mutex free.
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(options.label, std::move(native));
  }
  webkit_web_view_load_uri(made.view(), options.url.c_str());
  if (options.visible) gtk_widget_show(window);
  return {};
}

}  // namespace shell::gtk
