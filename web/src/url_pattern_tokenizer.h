// The URL pattern tokenizer: splits a pattern string into tokens.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "web/url_pattern.h"

namespace web::url_pattern {

enum class TokenType {
  Open,           // "{"
  Close,          // "}"
  Regexp,         // "(...)"; the value is the text between the parentheses
  Name,           // ":name"; the value is the name
  Char,           // any other code point
  EscapedChar,    // "\x"; the value is the escaped code point
  OtherModifier,  // "?" or "+"
  Asterisk,       // "*"
  End,
  InvalidChar,  // what the lenient policy keeps of a tokenizing error
};

enum class TokenizePolicy {
  Strict,
  Lenient,
};

struct Token {
  TokenType type;
  std::size_t index;  // byte offset of the token in the input
  std::string value;

  friend bool operator==(const Token&, const Token&) = default;
};

using TokenList = std::vector<Token>;

// Tokenizes valid UTF-8 input (see to_scalar_value_string).
std::expected<TokenList, UrlPatternError> tokenize(std::string_view input, TokenizePolicy policy);

// Whether a code point may stand in a group name, first or later.
bool is_valid_name_code_point(char32_t code_point, bool first);

}  // namespace web::url_pattern
