// Sign-in deep links: the return address of the system browser's sign-in.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "shell/app.h"

namespace velto_desk {

// The last address handed to handle_deep_link, so an exact repeat is ignored.
struct LastDeepLink {
  std::mutex mutex;
  std::optional<std::string> last;
};

void handle_deep_link(const shell::AppHandle& app, const std::string& address);
// Listener of the application event "deep-link://new-url".
void on_deep_link_urls(const shell::AppHandle& app, const std::string& payload);

}  // namespace velto_desk
