// What a web view may do on its own: every navigation (top level and
// frames) is put to the window's navigation hook, every request for a new
// window to its new-window hook, which creates nothing. Responses are left
// to the engine. Each decision ends in exactly one use or ignore.
#include "gtk/gtk_backend.h"
#include "gtk/web_view.h"
#include "web/url.h"

namespace shell::gtk {

namespace {

std::string action_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

WebKitNavigationAction* decision_action(WebKitPolicyDecision* decision) {
  return webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
}

// True lets the navigation go on. An address that does not parse is not put
// to the hook.
bool navigation_allowed(const NativeWindow& native, const std::string& uri) {
  if (!native.options.on_navigation) return true;
  auto url = web::Url::parse(uri);
  if (!url) return true;
  return native.options.on_navigation(*url);
}

// The answer is always Deny; the hook is told of the request.
void refuse_new_window(const NativeWindow& native, const std::string& uri) {
  if (!native.options.on_new_window) return;
  auto url = web::Url::parse(uri);
  if (!url) return;
  (void)native.options.on_new_window(*url, WindowFeatures{});
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  (void)view;
  auto& native = *static_cast<NativeWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      if (navigation_allowed(native, action_uri(decision_action(decision)))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      refuse_new_window(native, action_uri(decision_action(decision)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
    default:
      return FALSE;  // the engine's default: show it, or download it
  }
}

// window.open() and friends: no web view is made, so the page gets null.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  (void)view;
  refuse_new_window(*static_cast<NativeWindow*>(data), action_uri(action));
  return nullptr;
}

}  // namespace

void connect_policies(NativeWindow& native) {
  GtkWidget* view = native.web_view.get();
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &native);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &native);
}

}  // namespace shell::gtk
