/*
 * Validates, repairs, decodes and encodes UTF-8, and looks code points up in sorted range tables.
 * Bytes of unknown quality go through to_scalar_value_string, after which decode_code_point, which
 * checks nothing, can walk the result. Repair alternates two helpers: well_formed_length measures
 * a sequence to copy, and when it returns 0, ill_formed_length says how many bytes one U+FFFD
 * replaces. Both helpers encode the same lead byte and second byte limits, so a change to one must
 * be matched in the other.
 */
#include "url_pattern_unicode.h"

#include <algorithm>
#include <span>

namespace web::url_pattern {
namespace {

struct CodePointRange {
  char32_t lo;
  char32_t hi;
};

#include "url_pattern_identifier_ranges.inc"

// Ranges must be sorted by lo and must not overlap, because only the last range starting at or
// before the code point is tested. With {5,9} and {20,30}, 12 lands on {5,9} and fails 12 <= 9. An
// empty table gives false.
bool in_ranges(std::span<const CodePointRange> ranges, char32_t code_point) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), code_point,
                             [](char32_t cp, const CodePointRange& r) { return cp < r.lo; });
  return it != ranges.begin() && code_point <= std::prev(it)->hi;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence at `pos`, or 0 when it is ill-formed
// (Unicode table 3-7: overlongs, surrogates and values past U+10FFFF fail).
std::size_t well_formed_length(std::string_view s, std::size_t pos) {
  auto at = [&](std::size_t i) -> int {
    return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : -1;
  };
  int b0 = at(0);
  // Needs pos < s.size(): past the end b0 is -1, which would also pass here and return 1.
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return at(1) >= 0 && is_continuation(at(1)) ? 2 : 0;
  int b1 = at(1);
  if (b1 < 0) return 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // After E0, a second byte under A0 would be an overlong form of a value below 0x800; after ED,
    // one above 9F would give a surrogate (ED A0 80 is U+D800).
    int lo = b0 == 0xE0 ? 0xA0 : 0x80;
    int hi = b0 == 0xED ? 0x9F : 0xBF;
    if (b1 < lo || b1 > hi) return 0;
    return at(2) >= 0 && is_continuation(at(2)) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    int lo = b0 == 0xF0 ? 0x90 : 0x80;
    int hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi) return 0;
    if (at(2) < 0 || !is_continuation(at(2))) return 0;
    return at(3) >= 0 && is_continuation(at(3)) ? 4 : 0;
  }
  return 0;
}

// Length of the maximal ill-formed subpart at `pos`, so that each one becomes
// a single U+FFFD (the WHATWG encoding standard's UTF-8 decoder behaviour).
std::size_t ill_formed_length(std::string_view s, std::size_t pos) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t need = 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  // Counting the lead byte up front keeps the result at 1 or more, so the repair loop advances.
  // For E2 82 41, 82 fits and 41 stops the scan, giving 2; 41 is then read afresh as "A".
  std::size_t n = 1;
  for (std::size_t i = 0; i < need && pos + n < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[pos + n]);
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xBF;
    ++n;
  }
  return n;
}

}  // namespace

// Trusts the lead byte for the length and reads that many bytes without a bounds check. E2 82 AC
// gives (2 << 12) | (2 << 6) | 0x2C = 0x20AC, length 3.
DecodedCodePoint decode_code_point(std::string_view text, std::size_t pos) {
  auto b0 = static_cast<unsigned char>(text[pos]);
  auto cont = [&](std::size_t i) { return static_cast<char32_t>(text[pos + i] & 0x3F); };
  if (b0 < 0x80) return {b0, 1};
  if (b0 < 0xE0) return {(static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1), 2};
  if (b0 < 0xF0) return {(static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2), 3};
  return {(static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3), 4};
}

void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::size_t n = well_formed_length(bytes, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::string to_scalar_value_string(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Only a starting size: one bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::size_t n = well_formed_length(bytes, pos);
    if (n > 0) {
      out.append(bytes.substr(pos, n));
      pos += n;
    } else {
      append_code_point(out, REPLACEMENT_CHARACTER);
      pos += ill_formed_length(bytes, pos);
    }
  }
  return out;
}

bool is_id_start(char32_t code_point) { return in_ranges(ID_START_RANGES, code_point); }

bool is_id_continue(char32_t code_point) { return in_ranges(ID_CONTINUE_RANGES, code_point); }

}  // namespace web::url_pattern
