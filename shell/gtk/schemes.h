// The two URI schemes of the shell on the web context: the bridge, through
// which page scripts call the shell, and the application's local content.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/backend.h"

namespace shell::gtk {

// What the scheme handlers need from the backend (UI thread).
class SchemeClient {
 public:
  virtual ~SchemeClient() = default;
  // Null once the backend no longer delivers to a host.
  virtual BackendHost* scheme_host() = 0;
  // The label of the window that holds this web view.
  virtual std::optional<std::string> label_of(WebKitWebView* view) const = 0;
};

// Registers the scheme and marks it secure and CORS-enabled. The client must
// outlive the context.
void register_bridge_scheme(WebKitWebContext* context, SchemeClient& client);
void register_local_content_scheme(WebKitWebContext* context, SchemeClient& client);

}  // namespace shell::gtk
