// The navigation and new-window policies of window "main".
#pragma once

#include <string>

#include "shell/app.h"
#include "web/url.h"

namespace velto_desk {

// true lets the navigation proceed; false cancels it.
bool on_navigation_request(const shell::AppHandle& app, const web::Url& url);
shell::NewWindowResponse on_new_window_request(const web::Url& url,
                                               const shell::WindowFeatures& features);

}  // namespace velto_desk
