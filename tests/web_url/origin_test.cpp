// The origin's ASCII serialisation, as console_origin uses it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/url.h"

namespace {

TEST(UrlOrigin, SerialisesTupleAndOpaqueOrigins) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://console.velto.app/", "https://console.velto.app"},
      {"https://console.velto.app:443/desk?x#y", "https://console.velto.app"},
      {"https://console.velto.app:8443/", "https://console.velto.app:8443"},
      {"http://localhost:80/", "http://localhost"},
      {"http://localhost:443/", "http://localhost:443"},
      {"wss://u:p@h:443/", "wss://h"},
      {"ftp://h:21/", "ftp://h"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"http://0x7f.0.0.1/", "http://127.0.0.1"},
      {"https://B\xC3\xBC"
       "cher.example/",
       "https://xn--bcher-kva.example"},
      // Opaque origins.
      {"file:///home/user/x", "null"},
      {"file://host/x", "null"},
      {"veltodesk://auth?code=x", "null"},
      {"about:blank", "null"},
      {"data:text/plain,x", "null"},
      // blob: takes the origin of an http(s) URL in its path only.
      {"blob:https://console.velto.app:443/uuid", "https://console.velto.app"},
      {"blob:file:///x", "null"},
      {"blob:ftp://h/x", "null"},
      {"blob:nothing", "null"},
  };
  for (const auto& [input, expected] : cases) {
    const auto url = web::Url::parse(input);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->origin(), expected) << input;
  }
}

}  // namespace
