#include "navigation.h"

namespace velto_desk {

// Placeholder until the policies land.
bool on_navigation_request(const shell::AppHandle&, const web::Url&) { return true; }

shell::NewWindowResponse on_new_window_request(const web::Url&, const shell::WindowFeatures&) {
  return shell::NewWindowResponse::Deny;
}

}  // namespace velto_desk
