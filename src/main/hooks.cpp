#include "hooks.h"

#include <algorithm>

#include "deep_link.h"
#include "main_window.h"

namespace velto_desk {

namespace {

void show_main_window(const shell::AppHandle& app) {
  auto window = app.find_window(MAIN_WINDOW_LABEL);
  if (!window) return;
  (void)window->send_window_command(shell::command::Show{});
  (void)window->send_window_command(shell::command::SetFocus{});
}

// Addresses of other schemes (a web address given on the command line) are
// nothing the application acts on: such a launch counts as a bare one.
bool holds_deep_link(const shell::RunEvent& event) {
  return std::ranges::any_of(event.urls,
                             [](const std::string& url) { return is_deep_link_address(url); });
}

}  // namespace

void on_window_event(const shell::WindowHandle& window, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  // The window and its page stay alive; only quitting ends the application.
  event.prevent_close();
  (void)window.send_window_command(shell::command::Hide{});
}

void on_run_event(const shell::AppHandle& app, const shell::RunEvent& event) {
  const bool bare_launch = event.kind == shell::RunEvent::Kind::Reopen ||
                           (event.kind == shell::RunEvent::Kind::Opened && !holds_deep_link(event));
  if (bare_launch) show_main_window(app);
}

}  // namespace velto_desk
