// Window commands, applied in the order they are sent; none waits for its
// effect. Positions and sizes arrive in physical pixels.
#include <algorithm>
#include <variant>

#include "gtk/compat.h"
#include "gtk/gtk_backend.h"
#include "gtk/scale.h"

namespace shell::gtk {

namespace {

struct CommandRunner {
  NativeWindow& native;

  GtkWindow* window() const { return native.gtk_window(); }

  Status operator()(const command::Show&) const {
    gtk_widget_show(native.window.get());
    return {};
  }
  Status operator()(const command::Hide&) const {
    gtk_widget_hide(native.window.get());
    return {};
  }
  Status operator()(const command::SetFocus&) const {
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
    int scale = window_scale(window());
    gtk_window_resize(window(), std::max(1, to_logical(set.size.width, scale)),
                      std::max(1, to_logical(set.size.height, scale)));
    return {};
  }
  Status operator()(const command::SetPosition& set) const {
    // X11 places the window; a Wayland compositor ignores this.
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
