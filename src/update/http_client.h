// One blocking HTTPS GET: a new client for every request, the system's trust
// store and proxy settings, at most 10 redirects, bounded waits and size.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.h"
#include "updater.h"

namespace velto_desk {

inline constexpr int MAX_REDIRECTS = 10;

struct HttpGet {
  std::string url;
  std::string accept;
  std::string user_agent;
  std::size_t max_body_bytes = 0;
  // The whole request, redirects and body included; zero for no limit.
  std::chrono::milliseconds time_limit{0};
  HttpOptions options;
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
};

struct HttpResponse {
  unsigned status = 0;
  std::string final_url;
  // Read only for 2xx statuses.
  std::vector<std::uint8_t> body;
};

// Transport failures (connection, TLS, redirects, time-outs, the time limit,
// a body over the limit) come back as the client's message naming the URL.
shell::Result<HttpResponse> http_get(const HttpGet& request);

// The standard reason phrase, or "<unknown status code>".
std::string_view http_reason_phrase(unsigned status);

}  // namespace velto_desk
