#include "url_pattern_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using web::url_pattern::Token;
using web::url_pattern::TokenizePolicy;
using web::url_pattern::TokenType;

struct Expected {
  TokenType type;
  std::string value;
  std::size_t index;
};

struct TokenizeCase {
  std::string input;
  std::vector<Expected> tokens;  // without the final "end" token
};

void expect_tokens(const std::string& input, TokenizePolicy policy,
                   const std::vector<Expected>& expected) {
  auto tokens = web::url_pattern::tokenize(input, policy);
  ASSERT_TRUE(tokens.has_value()) << input << ": " << tokens.error().message;
  ASSERT_EQ(tokens->size(), expected.size() + 1) << input;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*tokens)[i].type, expected[i].type) << input << " token " << i;
    EXPECT_EQ((*tokens)[i].value, expected[i].value) << input << " token " << i;
    EXPECT_EQ((*tokens)[i].index, expected[i].index) << input << " token " << i;
  }
  EXPECT_EQ(tokens->back().type, TokenType::End);
  EXPECT_EQ(tokens->back().index, input.size());
}

TEST(UrlPatternTokenizer, SplitsPatternsIntoTokens) {
  const std::vector<TokenizeCase> cases = {
      {"/a:id", {{TokenType::Char, "/", 0}, {TokenType::Char, "a", 1}, {TokenType::Name, "id", 2}}},
      {"*+?",
       {{TokenType::Asterisk, "*", 0},
        {TokenType::OtherModifier, "+", 1},
        {TokenType::OtherModifier, "?", 2}}},
      {"{x}", {{TokenType::Open, "{", 0}, {TokenType::Char, "x", 1}, {TokenType::Close, "}", 2}}},
      {"\\:\\\\", {{TokenType::EscapedChar, ":", 0}, {TokenType::EscapedChar, "\\", 2}}},
      // A regexp token keeps what is between its parentheses, nested
      // special groups and escaped parentheses included.
      {"(a(?:b)\\))", {{TokenType::Regexp, "a(?:b)\\)", 0}}},
      // A name ends at the first code point that cannot continue it.
      {":foo-bar",
       {{TokenType::Name, "foo", 0},
        {TokenType::Char, "-", 4},
        {TokenType::Char, "b", 5},
        {TokenType::Char, "a", 6},
        {TokenType::Char, "r", 7}}},
      // Names take Unicode identifier characters, "$" and "_"; indexes are
      // byte offsets.
      {"\xC3\xA9:caf\xC3\xA9$_",
       {{TokenType::Char, "\xC3\xA9", 0}, {TokenType::Name, "caf\xC3\xA9$_", 2}}},
      {":\xE2\x84\x98", {{TokenType::Name, "\xE2\x84\x98", 0}}},  // U+2118, Other_ID_Start
  };
  for (const auto& c : cases) expect_tokens(c.input, TokenizePolicy::Strict, c.tokens);
}

TEST(UrlPatternTokenizer, StrictPolicyRejectsMalformedConstructs) {
  const std::vector<std::string> inputs = {
      ":",           // a name marker without a name
      ":1a",         // a name cannot start with a digit
      "(",           // unterminated regexp
      "()",          // empty regexp
      "(?:a)",       // a regexp group may not start with "?"
      "(a(b))",      // a nested group must be a special one
      "(\xC3\xA9)",  // only ASCII inside a regexp
      "(a\\",        // escape at the end inside a regexp
      "a\\",         // escape at the end
  };
  for (const auto& input : inputs) {
    auto tokens = web::url_pattern::tokenize(input, TokenizePolicy::Strict);
    EXPECT_FALSE(tokens.has_value()) << input;
  }
}

TEST(UrlPatternTokenizer, LenientPolicyKeepsErrorsAsInvalidCharTokens) {
  // The offending code point becomes an invalid-char token and tokenizing
  // resumes right after it.
  expect_tokens(":", TokenizePolicy::Lenient, {{TokenType::InvalidChar, ":", 0}});
  expect_tokens("a\\", TokenizePolicy::Lenient,
                {{TokenType::Char, "a", 0}, {TokenType::InvalidChar, "\\", 1}});
  expect_tokens("(b", TokenizePolicy::Lenient,
                {{TokenType::InvalidChar, "(", 0}, {TokenType::Char, "b", 1}});
  expect_tokens("(?x)", TokenizePolicy::Lenient,
                {{TokenType::InvalidChar, "(", 0},
                 {TokenType::OtherModifier, "?", 1},
                 {TokenType::Char, "x", 2},
                 {TokenType::Char, ")", 3}});
}

TEST(UrlPatternTokenizer, NameCodePoints) {
  using web::url_pattern::is_valid_name_code_point;
  EXPECT_TRUE(is_valid_name_code_point(U'a', true));
  EXPECT_TRUE(is_valid_name_code_point(U'$', true));
  EXPECT_TRUE(is_valid_name_code_point(U'_', true));
  EXPECT_FALSE(is_valid_name_code_point(U'1', true));
  EXPECT_TRUE(is_valid_name_code_point(U'1', false));
  EXPECT_TRUE(is_valid_name_code_point(0x200D, false));  // ZWJ continues a name
  EXPECT_FALSE(is_valid_name_code_point(0x200D, true));
  EXPECT_FALSE(is_valid_name_code_point(U'-', false));
  EXPECT_TRUE(is_valid_name_code_point(0x3400, true));   // CJK ideograph
  EXPECT_FALSE(is_valid_name_code_point(0x2E2F, true));  // a letter, but pattern syntax
  EXPECT_TRUE(is_valid_name_code_point(0x0301, false));  // combining mark
  EXPECT_FALSE(is_valid_name_code_point(0x0301, true));
}

}  // namespace
