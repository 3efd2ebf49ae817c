// Helpers shared by the URL parser, the host parser, percent-encoding and
// the form-urlencoded code. Not part of the public interface.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "web/url.h"

namespace web::detail {

constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_alphanumeric(int c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
constexpr bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; }
constexpr int hex_value(int c) { return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

inline bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// One bit per byte value for each percent-encode set. Every byte of a
// non-ASCII code point is in every set (they all contain the C0 control
// set, which covers everything above U+007E), so sets can be applied byte
// by byte to UTF-8 text.
class PercentEncodeTable {
 public:
  constexpr explicit PercentEncodeTable(PercentEncodeSet set) {
    for (int b = 0; b < 256; ++b) bits_[b] = contains(set, b);
  }
  constexpr bool operator[](unsigned char b) const { return bits_[b]; }

 private:
  static constexpr bool in(int b, std::string_view chars) {
    return chars.find(char(b)) != std::string_view::npos;
  }
  static constexpr bool contains(PercentEncodeSet set, int b) {
    // The C0 control percent-encode set: C0 controls and all code points
    // greater than U+007E (~).
    if (b < 0x20 || b > 0x7E) return true;
    switch (set) {
      case PercentEncodeSet::C0Control:
        return false;
      // The fragment percent-encode set: C0 control set and U+0020 SPACE,
      // U+0022 ("), U+003C (<), U+003E (>), U+0060 (`).
      case PercentEncodeSet::Fragment:
        return in(b, " \"<>`");
      // The query percent-encode set: C0 control set and U+0020 SPACE,
      // U+0022 ("), U+0023 (#), U+003C (<), and U+003E (>).
      case PercentEncodeSet::Query:
        return in(b, " \"#<>");
      // The special-query percent-encode set: query set and U+0027 (').
      case PercentEncodeSet::SpecialQuery:
        return in(b, " \"#<>'");
      // The path percent-encode set: query set and U+003F (?), U+005E (^),
      // U+0060 (`), U+007B ({), and U+007D (}).
      case PercentEncodeSet::Path:
        return in(b, " \"#<>?^`{}");
      // The userinfo percent-encode set: path set and U+002F (/), U+003A
      // (:), U+003B (;), U+003D (=), U+0040 (@), U+005B ([) to U+005E (^),
      // and U+007C (|).
      case PercentEncodeSet::Userinfo:
        return in(b, " \"#<>?^`{}/:;=@[\\]|");
      // The component percent-encode set: userinfo set and U+0024 ($) to
      // U+0026 (&), inclusive, U+002B (+), and U+002C (,).
      case PercentEncodeSet::Component:
        return in(b, " \"#<>?^`{}/:;=@[\\]|$%&+,");
      // The application/x-www-form-urlencoded percent-encode set:
      // component set and U+0021 (!), U+0027 (') to U+0029 RIGHT
      // PARENTHESIS, inclusive, and U+007E (~).
      case PercentEncodeSet::ApplicationXWwwFormUrlencoded:
        return in(b, " \"#<>?^`{}/:;=@[\\]|$%&+,!'()~");
    }
    return false;
  }

  std::array<bool, 256> bits_{};
};

inline constexpr std::array<PercentEncodeTable, 8> PERCENT_ENCODE_TABLES = {
    PercentEncodeTable(PercentEncodeSet::C0Control),
    PercentEncodeTable(PercentEncodeSet::Fragment),
    PercentEncodeTable(PercentEncodeSet::Query),
    PercentEncodeTable(PercentEncodeSet::SpecialQuery),
    PercentEncodeTable(PercentEncodeSet::Path),
    PercentEncodeTable(PercentEncodeSet::Userinfo),
    PercentEncodeTable(PercentEncodeSet::Component),
    PercentEncodeTable(PercentEncodeSet::ApplicationXWwwFormUrlencoded),
};

constexpr const PercentEncodeTable& table_of(PercentEncodeSet set) {
  return PERCENT_ENCODE_TABLES[static_cast<std::size_t>(set)];
}

inline void append_percent_escape(std::string& out, unsigned char b) {
  constexpr std::string_view HEX = "0123456789ABCDEF";
  const char escape[3] = {'%', HEX[b >> 4], HEX[b & 0xF]};
  out.append(escape, 3);
}

// UTF-8 percent-encode of one byte of UTF-8 text.
inline void append_percent_encoded(std::string& out, unsigned char b,
                                   const PercentEncodeTable& table) {
  if (table[b]) {
    append_percent_escape(out, b);
  } else {
    out.push_back(char(b));
  }
}

void append_percent_encoded(std::string& out, std::string_view input,
                            const PercentEncodeTable& table, bool space_as_plus = false);
void append_percent_decoded(std::string& out, std::string_view input);

// UTF-8 decode without BOM: ill-formed sequences become U+FFFD, one for each
// maximal subpart, as the Encoding standard's decoder does. The result is
// well-formed UTF-8.
std::string utf8_decode_without_bom(std::string_view bytes);
// Same decoding, giving code points.
std::u32string utf8_to_code_points(std::string_view bytes);
void append_utf8(std::string& out, char32_t code_point);

// Whether domain holds a forbidden domain code point.
bool has_forbidden_domain_code_point(std::string_view domain);

}  // namespace web::detail
