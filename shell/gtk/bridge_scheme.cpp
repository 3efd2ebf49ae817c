// The bridge scheme: a page script POSTs its call as JSON text; the answer is
// the JSON text the host responds with. The caller's origin is the Origin
// header the engine set for the calling frame, never anything the page sent.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <atomic>
#include <memory>

#include "gtk/gobject_ptr.h"
#include "gtk/scheme_response.h"
#include "gtk/schemes.h"
#include "gtk/ui_thread.h"

namespace shell::gtk {

namespace {

std::string request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return {};
  const char* value = soup_message_headers_get_one(headers, name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string request_body(WebKitURISchemeRequest* request) {
  auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!stream) return body;
  char chunk[16384];
  for (;;) {
    gsize read = 0;
    // The engine hands the body over in memory, so this never waits.
    if (!g_input_stream_read_all(stream.get(), chunk, sizeof chunk, &read, nullptr, nullptr)) {
      break;
    }
    body.append(chunk, read);
    if (read < sizeof chunk) break;
  }
  return body;
}

HeaderList cors_headers(const std::string& origin) {
  if (origin.empty()) return {};
  return {{"Access-Control-Allow-Origin", origin}};
}

// One bridge call in flight. Copies of the responder share it; the first
// answer wins, and a call whose responders are all dropped unanswered still
// ends, as a failed request, so no page promise waits for ever.
class BridgeExchange {
 public:
  BridgeExchange(GObjectPtr<WebKitURISchemeRequest> request, std::string origin)
      : request_(std::move(request)), origin_(std::move(origin)) {}
  BridgeExchange(const BridgeExchange&) = delete;
  BridgeExchange& operator=(const BridgeExchange&) = delete;

  ~BridgeExchange() {
    if (answered_.exchange(true)) return;
    post_to_ui_thread(
        [request = std::shared_ptr<WebKitURISchemeRequest>(request_.release(), GObjectUnref())] {
          finish_with_error(request.get(), "the bridge call ended without an answer");
        });
  }

  // Any thread.
  void answer(std::string body) {
    if (answered_.exchange(true)) return;
    // std::function needs a copyable task, hence the shared holder.
    std::shared_ptr<WebKitURISchemeRequest> request(request_.release(), GObjectUnref());
    post_to_ui_thread([request, origin = origin_, body = std::move(body)] {
      finish_with_body(request.get(), 200, "application/json", body, cors_headers(origin));
    });
  }

 private:
  GObjectPtr<WebKitURISchemeRequest> request_;
  std::string origin_;
  std::atomic<bool> answered_{false};
};

void handle_bridge_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& client = *static_cast<SchemeClient*>(data);
  std::string origin = request_header(request, "Origin");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::string verb = method != nullptr ? method : "";
  if (verb != "POST") {
    finish_with_error(request, "bridge calls are POST requests");
    return;
  }
  BackendHost* host = client.scheme_host();
  auto label = client.label_of(webkit_uri_scheme_request_get_web_view(request));
  if (host == nullptr || !label) {
    finish_with_error(request, "the calling web view is not a window of this application");
    return;
  }
  BridgeRequest call{request_body(request), origin, *label, *label};
  auto exchange = std::make_shared<BridgeExchange>(retain(request), std::move(origin));
  host->on_bridge_request(
      std::move(call), [exchange](std::string response) { exchange->answer(std::move(response)); });
}

}  // namespace

void register_bridge_scheme(WebKitWebContext* context, SchemeClient& client) {
  webkit_web_context_register_uri_scheme(context, BRIDGE_SCHEME, handle_bridge_request, &client,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, BRIDGE_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, BRIDGE_SCHEME);
}

}  // namespace shell::gtk
