// UTF-8 helpers for the URL pattern code: the pattern algorithms walk code
// points, while every string in this library is UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace web::url_pattern {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct DecodedCodePoint {
  char32_t code_point;
  std::size_t length;  // bytes taken from the input
};

// Decodes the code point at `pos` of valid UTF-8 (see to_scalar_value_string).
DecodedCodePoint decode_code_point(std::string_view text, std::size_t pos);

void append_code_point(std::string& out, char32_t code_point);

// The bytes as a scalar value string: every ill-formed UTF-8 sequence (and an
// encoded surrogate) becomes U+FFFD, the way a lone surrogate becomes U+FFFD
// when a script string is converted for the pattern API.
std::string to_scalar_value_string(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Unicode ID_Start and ID_Continue.
bool is_id_start(char32_t code_point);
bool is_id_continue(char32_t code_point);

inline bool is_ascii(char32_t code_point) { return code_point < 0x80; }

}  // namespace web::url_pattern
