/*
 * Decodes possibly ill-formed UTF-8 into repaired UTF-8 or into a string of code points. Both
 * decoding functions hand a lambda to the same byte-at-a-time state machine, so they place U+FFFD
 * identically, and bad input is replaced rather than reported. A leading byte order mark is kept
 * and comes out as U+FEFF.
 */
#include <string>
#include <string_view>

#include "url_internal.h"

namespace web::detail {

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The Encoding standard's UTF-8 decoder; calls emit for each code point.
template <typename Emit>
void decode_utf8(std::string_view bytes, Emit&& emit) {
  char32_t code_point = 0;
  int bytes_seen = 0;
  int bytes_needed = 0;
  unsigned char lower_boundary = 0x80;
  unsigned char upper_boundary = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // Zero means no sequence is open, so this byte must be ASCII or a lead byte; a stray
    // continuation byte becomes its own U+FFFD.
    if (bytes_needed == 0) {
      if (byte <= 0x7F) {
        emit(char32_t(byte));
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        bytes_needed = 1;
        code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower_boundary = 0xA0;
        if (byte == 0xED) upper_boundary = 0x9F;
        bytes_needed = 2;
        code_point = byte & 0xF;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower_boundary = 0x90;
        if (byte == 0xF4) upper_boundary = 0x8F;
        bytes_needed = 3;
        code_point = byte & 0x7;
      } else {
        emit(REPLACEMENT_CHARACTER);
      }
      continue;
    }
    if (byte < lower_boundary || byte > upper_boundary) {
      // The byte ends the ill-formed sequence and is processed again.
      code_point = 0;
      bytes_needed = 0;
      bytes_seen = 0;
      lower_boundary = 0x80;
      upper_boundary = 0xBF;
      emit(REPLACEMENT_CHARACTER);
      // Cancels the loop's ++i. C3 41 thus yields U+FFFD and then "A"; with bytes_needed already
      // 0, the second visit cannot return here.
      --i;
      continue;
    }
    // The tighter limits set by E0, ED, F0 and F4 apply to the second byte alone.
    lower_boundary = 0x80;
    upper_boundary = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
    if (++bytes_seen == bytes_needed) {
      emit(code_point);
      code_point = 0;
      bytes_needed = 0;
      bytes_seen = 0;
    }
  }
  // Input ending inside a sequence gives one U+FFFD for the whole unfinished part, as with a final
  // E2 82.
  if (bytes_needed != 0) emit(REPLACEMENT_CHARACTER);
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_decode_without_bom(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  decode_utf8(bytes, [&out](char32_t cp) { append_utf8(out, cp); });
  return out;
}

std::u32string utf8_to_code_points(std::string_view bytes) {
  std::u32string out;
  // Enough for the whole result, since each emitted code point uses up at least one byte.
  out.reserve(bytes.size());
  decode_utf8(bytes, [&out](char32_t cp) { out.push_back(cp); });
  return out;
}

}  // namespace web::detail
