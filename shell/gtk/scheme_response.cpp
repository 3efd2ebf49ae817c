/*
 * Ends a scheme request either with a response built from a string in memory or with a GError.
 * Both functions finish the request, so a caller must use just one of them, once per request.
 */
#include "gtk/scheme_response.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "gtk/gobject_ptr.h"

namespace shell::gtk {

void finish_with_body(WebKitURISchemeRequest* request, unsigned status,
                      const std::string& content_type, const std::string& body,
                      const HeaderList& headers) {
  // Copies the body, so the caller's string need not outlive this call.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes.
  g_bytes_unref(bytes);
  auto response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  if (!content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  }
  if (!headers.empty()) {
    SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
      // Appending keeps repeated names as separate entries instead of replacing the earlier value.
      soup_message_headers_append(list, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), list);  // takes the list
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  // WebKit does not take over the error, so it is freed here.
  g_error_free(error);
}

}  // namespace shell::gtk
