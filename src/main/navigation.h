// The navigation and new-window policies of window "main".
#pragma once

#include <string>
#include <variant>

#include "shell/app.h"
#include "web/url.h"

namespace velto_desk {

inline constexpr const char* UPDATE_INSTALL_PATH = "/__velto-desktop/update-install";
inline constexpr const char* SIGN_IN_START_PATH = "/api/auth/google/app/start";

// What the policy makes of one navigation, before anything is started.
struct ProceedInWindow {
  friend bool operator==(const ProceedInWindow&, const ProceedInWindow&) = default;
};
// The console page asks for the waiting update to be installed.
struct StartInstall {
  std::string return_path;  // sanitised
  friend bool operator==(const StartInstall&, const StartInstall&) = default;
};
// The sign-in start, handed to the system browser instead.
struct OpenInBrowser {
  std::string url;  // serialised, with app=dev in the development variant
  friend bool operator==(const OpenInBrowser&, const OpenInBrowser&) = default;
};
using NavigationDecision = std::variant<ProceedInWindow, StartInstall, OpenInBrowser>;

// Reads the variant flag and the console origin at the time of the call.
NavigationDecision decide_navigation(const web::Url& url);

// The page path to come back to after an update: the decoded value when it
// is a path on this origin, else "/".
std::string sanitize_return_path(std::string value);

// true lets the navigation proceed; false cancels it. Starts the install
// thread or opens the system browser as decided.
bool on_navigation_request(const shell::AppHandle& app, const web::Url& url);
shell::NewWindowResponse on_new_window_request(const web::Url& url,
                                               const shell::WindowFeatures& features);

}  // namespace velto_desk
