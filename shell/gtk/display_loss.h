// What happens when the X display connection is lost. Xlib's macros (Status,
// Bool, ...) clash with the shell's names, so Xlib stays in its own file.
#pragma once

namespace shell::gtk {

// On an X11 display, replaces GDK's handler of a lost connection, which
// ends the process at once: lost(data) runs first, on the thread that found
// the loss, then the process ends with status 1. Call after GDK has opened
// the display. Elsewhere (Wayland) nothing changes.
void handle_display_loss(void (*lost)(void* data), void* data);

// Forgets lost(data): a later loss only ends the process.
void forget_display_loss(void* data);

}  // namespace shell::gtk
