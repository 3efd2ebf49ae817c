#include "deep_link.h"

namespace velto_desk {

// Placeholders until sign-in deep links land.
void handle_deep_link(const shell::AppHandle&, const std::string&) {}
void on_deep_link_urls(const shell::AppHandle&, const std::string&) {}

}  // namespace velto_desk
