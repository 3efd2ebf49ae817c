// A constructor string from outside becomes a pattern (or an error), and the
// pattern is matched against fixed URLs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "web/url.h"
#include "web/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the options and whether a base URL is given.
  const std::uint8_t flags = data[0];
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  web::UrlPatternOptions options{.ignore_case = (flags & 1) != 0};
  std::optional<std::string_view> base;
  if (flags & 2) base = "https://console.velto.app/base/path?q#h";

  auto pattern = web::UrlPattern::create(input, base, options);
  if (!pattern) return 0;
  for (const char* url : {"https://console.velto.app/settings/team?tab=2#members",
                          "https://user:pass@[::1]:8443/a/%F0%9F%98%80/b?x=%20#frag",
                          "data:text/plain,hello", "file:///etc/hosts"}) {
    auto tested = pattern->test(std::string(url));
    auto executed = pattern->exec(std::string(url));
    // test() and exec() agree, and string inputs never fail.
    if (!tested || !executed || *tested != executed->has_value()) std::abort();
    auto parsed = web::Url::parse(url);
    if (parsed && pattern->test(*parsed) != *tested) std::abort();
  }
  // An init built from the input is matched too.
  web::UrlPatternInit init;
  init.pathname = input;
  init.hostname = input;
  if (!pattern->test(init)) std::abort();
  return 0;
}
