#include "window_frame.h"

#include <optional>

#include "default_frame.h"
#include "monitor_rect.h"
#include "restore_saved_frame.h"

namespace velto_desk {

namespace {

std::optional<shell::Monitor> found(const shell::Result<std::optional<shell::Monitor>>& query) {
  if (!query || !*query) return std::nullopt;
  return **query;
}

// Centres the default frame on the window's monitor, else on the primary
// one; without either the window keeps the frame it was created with.
void place_default(const shell::WindowHandle& window) {
  auto monitor = found(window.current_monitor());
  if (!monitor) monitor = found(window.primary_monitor());
  if (!monitor) return;
  default_frame(window, monitor_rect(*monitor));
}

}  // namespace

void window_frame(const shell::AppHandle& app, const shell::WindowHandle& window) {
  const auto monitors = monitor_rects(window.available_monitors());
  if (!restore_saved_frame(app, window, monitors)) place_default(window);
  // Focus only takes on a visible window, so it always follows the show.
  (void)window.send_window_command(shell::command::Show{});
  (void)window.send_window_command(shell::command::SetFocus{});
}

}  // namespace velto_desk
