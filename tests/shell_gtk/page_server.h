// A local HTTP server for the test pages, reachable as localhost and as
// 127.0.0.1: two origins on one port.
#pragma once

#include <libsoup/soup.h>

#include <string>
#include <vector>

namespace gtk_test {

class PageServer {
 public:
  // Serves the pages folder on a free loopback port; with a certificate, over
  // TLS.
  explicit PageServer(GTlsCertificate* certificate = nullptr);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  int port() const { return port_; }
  // "http://<host>:<port>" (or https).
  std::string origin(const std::string& host) const;
  // Every request as "<host header> <path>".
  const std::vector<std::string>& requests() const { return requests_; }

 private:
  static void handle(SoupServer* server, SoupServerMessage* message, const char* path,
                     GHashTable* query, gpointer self);

  SoupServer* server_ = nullptr;
  int port_ = 0;
  bool tls_ = false;
  std::vector<std::string> requests_;
};

}  // namespace gtk_test
