// The application/x-www-form-urlencoded parser on arbitrary bytes: the pairs
// are always UTF-8, and serialising them parses back to the same pairs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/url.h"

namespace {

// The view has no terminator, so the precision bounds the read. Printing still stops at the first
// NUL byte in the input.
[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "%s\ninput: %.*s\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

// Well-formed UTF-8: no overlongs, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    // The lead byte gives the length and the first bits. C0 and C1 could only start overlong forms
    // and F5 upwards would exceed U+10FFFF, so they fall through to the refusal.
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end of the text, before the loop below reads its bytes.
    if (i + length > s.size()) return false;
    for (std::size_t j = 1; j < length; ++j) {
      const auto c = static_cast<unsigned char>(s[i + j]);
      if ((c & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes 2, 130, 8364, which is U+20AC.
      cp = (cp << 6) | (c & 0x3F);
    }
    // Lead bytes alone do not rule out every bad form: E0 80 80 gives 0, below 0x800, and F4 90 80
    // 80 gives 0x110000.
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto pairs = web::parse_form_urlencoded(input);
  for (const auto& [name, value] : pairs) {
    if (!is_utf8(name) || !is_utf8(value)) fail("pair is not UTF-8", input);
  }
  const std::string serialised = web::serialize_form_urlencoded(pairs);
  // Pairs are compared rather than text, because different spellings can decode to the same pairs.
  if (web::parse_form_urlencoded(serialised) != pairs) fail("pairs change on a round trip", input);

  // The appender gives a URL whose query reads back as the pair.
  auto url = web::Url::parse("https://console.velto.app/start#frag");
  if (!url) fail("base does not parse", input);
  const std::string text(input);
  // Parsed pairs are always UTF-8, so other bytes could never read back unchanged.
  if (is_utf8(text)) {
    web::append_query_pair(*url, text, text);
    const auto again = web::Url::parse(url->href());
    if (!again || !(*again == *url)) fail("appended URL does not parse back", input);
    const auto read = web::parse_form_urlencoded(again->query().value_or(""));
    // The base address has no query, so exactly one pair must come back. Its fragment shows that
    // the pair went in before the "#".
    if (read.size() != 1 || read[0].first != text || read[0].second != text) {
      fail("appended pair does not read back", input);
    }
  }
  return 0;
}
