/*
 * Passes the version of a waiting update to the page by script. The global is set before the event
 * fires, so a listener can read it at once, and each finished load repeats this because a new
 * document starts without the global.
 */
#include "announce.h"

#include <optional>

#include "json_text.h"
#include "pending_update.h"

namespace velto_desk {

std::string announcement_script(std::string_view version) {
  return "window.__veltoDesktopUpdate={version:" + json_string_literal(version) +
         "};window.dispatchEvent(new Event('velto:desktop-update'));";
}

void announce_pending_update(const shell::AppHandle& app) {
  std::optional<std::string> version;
  if (auto pending = app.try_state<PendingUpdate>()) {
    // The version is copied under the lock, so the mutex is free again before the script is
    // evaluated.
    std::lock_guard lock(pending->mutex);
    if (pending->slot) version = pending->slot->update.version;
  }
  auto window = app.find_window("main");
  if (!version || !window) return;
  (void)window->evaluate_script(announcement_script(*version));
}

void on_main_page_loaded(const shell::AppHandle& app, const shell::WindowHandle&,
                         const shell::PageLoadEvent& event) {
  if (event.kind == shell::PageLoadEvent::Kind::Finished) announce_pending_update(app);
}

}  // namespace velto_desk
