#include "window_frame.h"

namespace velto_desk {

// Placeholder until placement lands: show, then focus.
void window_frame(const shell::AppHandle&, const shell::WindowHandle& window) {
  (void)window.send_window_command(shell::command::Show{});
  (void)window.send_window_command(shell::command::SetFocus{});
}

}  // namespace velto_desk
