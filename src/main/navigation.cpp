#include "navigation.h"

#include <algorithm>
#include <utility>

#include "console.h"
#include "install_pending_update.h"
#include "query_pairs.h"
#include "shell/plugins/opener.h"
#include "shell/thread.h"

namespace velto_desk {

namespace {

bool is_install_request(const web::Url& url, const std::string& origin) {
  return url.pathname() == UPDATE_INSTALL_PATH && url.origin() == origin;
}

// The sign-in start on the configured console, or on either built-in console
// whatever its port; never over plain http.
bool is_sign_in_start(const web::Url& url, const std::string& origin) {
  if (url.pathname() != SIGN_IN_START_PATH) return false;
  bool console = url.origin() == origin;
  if (!console && url.has_host()) {
    auto host = url.hostname();
    console = host == production_console_host() || host == development_console_host();
  }
  // The https test binds the configured console too: if that console runs on plain http, its
  // sign-in start stays in the window.
  return console && url.scheme() == "https";
}

std::string first_return_value(const web::Url& url) {
  // The first pair wins over later duplicates; an empty value is passed on and becomes "/" in
  // sanitize_return_path.
  for (const auto& pair : query_pairs(url)) {
    if (pair.first == "return") return take_query_value(pair);
  }
  return "/";
}

web::Url sign_in_target(const web::Url& url) {
  web::Url target = url;
  if (dev_variant()) {
    auto pairs = query_pairs(url);
    bool has_app = std::ranges::any_of(pairs, [](const auto& pair) { return pair.first == "app"; });
    if (!has_app) web::append_query_pair(target, "app", "dev");
  }
  return target;
}

}  // namespace

std::string sanitize_return_path(std::string value) {
  // A second slash, as in "//host/x", would name another host, and browsers read a backslash as a
  // slash, so "/\host" would do the same.
  bool rejected = value.empty() || value.front() != '/' || (value.size() > 1 && value[1] == '/') ||
                  value.find('\\') != std::string::npos;
  if (rejected) return "/";
  return value;
}

NavigationDecision decide_navigation(const web::Url& url) {
  const std::string origin = console_origin();
  if (is_install_request(url, origin)) {
    return StartInstall{sanitize_return_path(first_return_value(url))};
  }
  if (is_sign_in_start(url, origin)) return OpenInBrowser{sign_in_target(url).href()};
  return ProceedInWindow{};
}

bool on_navigation_request(const shell::AppHandle& app, const web::Url& url) {
  auto decision = decide_navigation(url);
  if (auto* install = std::get_if<StartInstall>(&decision)) {
    shell::spawn_thread([app, ret = std::move(install->return_path)]() mutable {
      install_pending_update(app, std::move(ret));
    });
    return false;
  }
  if (auto* open = std::get_if<OpenInBrowser>(&decision)) {
    // A browser that cannot be started leaves the window where it was. The
    // handler may run as long as the browser does: the window never waits.
    (void)shell::open_in_system_browser_detached(open->url);
    return false;
  }
  return true;
}

shell::NewWindowResponse on_new_window_request(const web::Url&, const shell::WindowFeatures&) {
  // The application has exactly one window; nothing opens anywhere else.
  return shell::NewWindowResponse::Deny;
}

}  // namespace velto_desk
