// The basic URL parser on arbitrary bytes, alone and against bases of each
// kind; every URL it returns must serialise to an href that parses back to
// the same URL. The setters and domain to ASCII run on the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/url.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& href) {
  std::fprintf(stderr, "%s\ninput: %.*s\nhref: %s\n", what, static_cast<int>(input.size()),
               input.data(), href.c_str());
  std::abort();
}

// Serialising and parsing again gives the same record and the same href.
void check_idempotent(const web::Url& url, std::string_view input) {
  const std::string href = url.href();
  const auto again = web::Url::parse(href);
  if (!again) fail("href does not parse", input, href);
  if (again->href() != href) fail("href changes when parsed again", input, href);
  if (!(*again == url)) fail("record changes when parsed again", input, href);
  if (again->origin() != url.origin()) fail("origin changes when parsed again", input, href);
}

const web::Url& base_at(std::size_t i) {
  static const web::Url BASES[] = {
      *web::Url::parse("https://user:pw@console.velto.app:8443/desk/a/b?q=1#f"),
      *web::Url::parse("file:///C:/dir/file"),
      *web::Url::parse("file://host/share/x"),
      *web::Url::parse("veltodesk://auth/path?code=1"),
      *web::Url::parse("sc:opaque path?q"),
      *web::Url::parse("sc:/a/b"),
  };
  return BASES[i % std::size(BASES)];
}

void exercise_setters(const web::Url& url, std::string_view value) {
  web::Url copy = url;
  copy.set_protocol(value);
  copy.set_username(value);
  copy.set_password(value);
  copy.set_host(value);
  copy.set_hostname(value);
  copy.set_port(value);
  copy.set_pathname(value);
  copy.set_search(value);
  copy.set_hash(value);
  web::append_query_pair(copy, value, value);
  static_cast<void>(copy.href());
  static_cast<void>(copy.origin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto alone = web::Url::parse(input);
  if (alone) {
    check_idempotent(*alone, input);
    exercise_setters(*alone, input);
  }
  // The first byte picks a base; the rest is parsed against it.
  if (!input.empty()) {
    const web::Url& base = base_at(static_cast<unsigned char>(input[0]));
    const auto relative = web::Url::parse(input.substr(1), &base);
    if (relative) check_idempotent(*relative, input);
  }
  // Text of the form "input\nbase": a base that is itself fuzzed.
  if (const auto newline = input.find('\n'); newline != std::string_view::npos) {
    const auto url = web::Url::parse(input.substr(0, newline), input.substr(newline + 1));
    if (url) check_idempotent(*url, input);
  }

  for (const bool strict : {false, true}) {
    const auto ascii = web::domain_to_ascii(input, strict);
    if (!ascii) continue;
    for (const char c : *ascii) {
      if (static_cast<unsigned char>(c) >= 0x80)
        fail("domain to ASCII gave non-ASCII", input, *ascii);
    }
  }
  return 0;
}
