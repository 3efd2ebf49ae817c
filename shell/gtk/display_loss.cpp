#include "gtk/display_loss.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "shell/process_end.h"

namespace shell::gtk {

namespace {

// Xlib's handler has no user data.
void (*lost_callback)(void*) = nullptr;
void* lost_data = nullptr;

// Xlib ends the process if this returns, and the display can no longer be
// used: there is no way back into the event loop.
int on_connection_lost(Display* display) {
  (void)display;
  if (lost_callback != nullptr) lost_callback(lost_data);
  end_process(1);
}

}  // namespace

void handle_display_loss(void (*lost)(void* data), void* data) {
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
  lost_callback = lost;
  lost_data = data;
  XSetIOErrorHandler(on_connection_lost);
}

void forget_display_loss(void* data) {
  if (lost_data != data) return;
  lost_callback = nullptr;
  lost_data = nullptr;
}

}  // namespace shell::gtk
