#include "hooks.h"

#include "main_window.h"

namespace velto_desk {

void on_window_event(const shell::WindowHandle& window, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  // The window and its page stay alive; only quitting ends the application.
  event.prevent_close();
  (void)window.send_window_command(shell::command::Hide{});
}

void on_run_event(const shell::AppHandle& app, const shell::RunEvent& event) {
  if (event.kind != shell::RunEvent::Kind::Reopen) return;
  auto window = app.find_window(MAIN_WINDOW_LABEL);
  if (!window) return;
  (void)window->send_window_command(shell::command::Show{});
  (void)window->send_window_command(shell::command::SetFocus{});
}

}  // namespace velto_desk
