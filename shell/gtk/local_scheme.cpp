// The local-content scheme: the application's embedded pages, served by the
// host.
#include "gtk/scheme_response.h"
#include "gtk/schemes.h"

namespace shell::gtk {

namespace {

// Answers before it returns: the host hands back the whole response in one call, so no extra
// reference to the request is kept.
void handle_local_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& client = *static_cast<SchemeClient*>(data);
  BackendHost* host = client.scheme_host();
  if (host == nullptr) {
    finish_with_error(request, "the application is shutting down");
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A missing URI reaches the host as an empty string.
  LocalResponse response = host->on_local_request(uri != nullptr ? uri : "");
  finish_with_body(request, static_cast<unsigned>(response.status), response.mime_type,
                   response.body);
}

}  // namespace

void register_local_content_scheme(WebKitWebContext* context, SchemeClient& client) {
  // The client goes in as a bare pointer without a destroy notify, so it must outlive every
  // request made through this context.
  webkit_web_context_register_uri_scheme(context, LOCAL_CONTENT_SCHEME, handle_local_request,
                                         &client, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Keeps WebKit from treating this content as insecure when an HTTPS page includes it.
  webkit_security_manager_register_uri_scheme_as_secure(security, LOCAL_CONTENT_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, LOCAL_CONTENT_SCHEME);
}

}  // namespace shell::gtk
