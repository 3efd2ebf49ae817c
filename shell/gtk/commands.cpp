// Window commands, applied in the order they are sent; none waits for its
// effect. Positions and sizes arrive in physical pixels.
#include <algorithm>
#include <variant>

#include "gtk/compat.h"
#include "gtk/gtk_backend.h"
#include "gtk/scale.h"

namespace shell::gtk {

namespace {

// A window that comes back from being hidden goes to the frame it was
// hidden at before it is mapped, so it never passes through GTK's own
// placement; GTK maximizes it again by itself.
void show_window(NativeWindow& native) {
  if (auto frame = native.frame_memory.showing()) {
    GtkWindow* window = native.gtk_window();
    int scale = window_scale(window);
    gtk_window_move(window, to_logical(frame->position.x, scale),
                    to_logical(frame->position.y, scale));
    gtk_window_resize(window, std::max(1, to_logical(frame->size.width, scale)),
                      std::max(1, to_logical(frame->size.height, scale)));
  }
  gtk_widget_show(native.window.get());
}

struct CommandRunner {
  NativeWindow& native;

  GtkWindow* window() const { return native.gtk_window(); }

  Status operator()(const command::Show&) const {
    show_window(native);
    return {};
  }
  Status operator()(const command::Hide&) const {
    if (gtk_widget_get_visible(native.window.get()))
      native.frame_memory.hiding(live_geometry(native));
    gtk_widget_hide(native.window.get());
    return {};
  }
  Status operator()(const command::SetFocus&) const {
    // Presenting shows a hidden window too.
    if (!gtk_widget_get_visible(native.window.get())) show_window(native);
    gtk_window_present(window());
    return {};
  }
  Status operator()(const command::Unminimize&) const {
    gtk_window_deiconify(window());
    return {};
  }
  Status operator()(const command::Maximize&) const {
    gtk_window_maximize(window());
    return {};
  }
  Status operator()(const command::ToggleMaximize&) const {
    if (gtk_window_is_maximized(window())) {
      gtk_window_unmaximize(window());
    } else {
      gtk_window_maximize(window());
    }
    return {};
  }
  Status operator()(const command::StartDragging&) const {
    // The press that led the page to ask; the window manager (or GDK's own
    // emulation without one) follows the pointer from there.
    if (!native.last_press) return fail("no pointer button has been pressed in the window");
    const PointerPress& press = *native.last_press;
    gtk_window_begin_move_drag(window(), static_cast<gint>(press.button),
                               static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                               press.time);
    return {};
  }
  Status operator()(const command::SetSize& set) const {
    if (!gtk_window_is_maximized(window())) native.frame_memory.size_requested(set.size);
    int scale = window_scale(window());
    gtk_window_resize(window(), std::max(1, to_logical(set.size.width, scale)),
                      std::max(1, to_logical(set.size.height, scale)));
    return {};
  }
  Status operator()(const command::SetPosition& set) const {
    // X11 places the window; a Wayland compositor ignores this.
    if (!gtk_window_is_maximized(window())) native.frame_memory.position_requested(set.position);
    int scale = window_scale(window());
    gtk_window_move(window(), to_logical(set.position.x, scale), to_logical(set.position.y, scale));
    return {};
  }
  Status operator()(const command::Navigate& navigate) const {
    webkit_web_view_load_uri(native.view(), navigate.url.c_str());
    return {};
  }
};

}  // namespace

Status GtkBackend::window_command(const std::string& label, const WindowCommand& command) {
  NativeWindow* native = find(label);
  if (native == nullptr) return fail("window not found");
  return std::visit(CommandRunner{*native}, command);
}

Status GtkBackend::evaluate_script(const std::string& label, const std::string& script) {
  NativeWindow* native = find(label);
  if (native == nullptr) return fail("window not found");
  compat::evaluate_javascript(native->view(), script);
  return {};
}

}  // namespace shell::gtk
