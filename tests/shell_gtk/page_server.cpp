/*
 * Serves the test pages over HTTP or HTTPS through libsoup and keeps a list of the requests it
 * got. The constructor sets up the handler and listens on a port picked by the system, which then
 * goes into the origins handed to tests. Requests are answered from the main context, so a loop
 * must be running for a page to load.
 */
#include "page_server.h"

#include "harness.h"

namespace gtk_test {

PageServer::PageServer(GTlsCertificate* certificate) : tls_(certificate != nullptr) {
  server_ = certificate != nullptr ? soup_server_new("tls-certificate", certificate, nullptr)
                                   : soup_server_new(nullptr, nullptr);
  // A null path makes this the handler for all paths. It receives a raw this, which is why the
  // class can't be copied.
  soup_server_add_handler(server_, nullptr, handle, this, nullptr);
  GError* error = nullptr;
  auto options = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY |
                                                      (tls_ ? SOUP_SERVER_LISTEN_HTTPS : 0));
  // Port 0 lets the system choose a free one. If listening fails, port_ stays 0, which a test can
  // check.
  if (!soup_server_listen_local(server_, 0, options, &error)) {
    g_clear_error(&error);
    return;
  }
  // The chosen port is known only after listening, so it is read back from the server's first
  // address. The list and its addresses belong to the caller, hence the full free.
  GSList* uris = soup_server_get_uris(server_);
  if (uris != nullptr) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

PageServer::~PageServer() {
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

std::string PageServer::origin(const std::string& host) const {
  return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

void PageServer::handle(SoupServer* server, SoupServerMessage* message, const char* path,
                        GHashTable* query, gpointer self) {
  (void)server;
  (void)query;
  auto& page_server = *static_cast<PageServer*>(self);
  const char* host =
      soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Host");
  // Noted before the file is looked up, so requests that end in 404 are listed too.
  page_server.requests_.push_back(std::string(host ? host : "") + " " + path);
  std::string name = path;
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  std::string body = name.find("..") == std::string::npos ? read_page_file(name) : "";
  if (body.empty()) {
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  const char* type = name.ends_with(".js") ? "text/javascript" : "text/html";
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  // SOUP_MEMORY_COPY is needed because body is a local that is gone once the handler returns,
  // before the response has been written.
  soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

}  // namespace gtk_test
