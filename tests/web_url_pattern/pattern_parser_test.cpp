#include "url_pattern_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace web::url_pattern;

std::expected<std::string, web::UrlPatternError> identity(std::string_view text) {
  return std::string(text);
}

struct ParseCase {
  std::string input;
  std::string regular_expression;
  std::vector<std::string> names;
  std::string pattern_string;
};

TEST(UrlPatternParser, PathnamePatternsToRegularExpressionAndBack) {
  const std::vector<ParseCase> cases = {
      {"/foo/bar", "^\\/foo\\/bar$", {}, "/foo/bar"},
      {"/foo/:bar", "^\\/foo(?:\\/([^\\/]+?))$", {"bar"}, "/foo/:bar"},
      {"/:a?", "^(?:\\/([^\\/]+?))?$", {"a"}, "/:a?"},
      // A repeated group with a prefix captures all its repetitions.
      {"/:a+", "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$", {"a"}, "/:a+"},
      {"/:a*", "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$", {"a"}, "/:a*"},
      {"/*", "^(?:\\/(.*))$", {"0"}, "/*"},
      {"*", "^(.*)$", {"0"}, "*"},
      {"/(\\d+)", "^(?:\\/(\\d+))$", {"0"}, "/(\\d+)"},
      {"/(.*)", "^(?:\\/(.*))$", {"0"}, "/*"},  // a regexp spelling a wildcard is one
      {"{a}?", "^(?:a)?$", {}, "{a}?"},
      {"{a}", "^a$", {}, "a"},  // a group without a modifier is plain text
      {"{/:x.y}?", "^(?:\\/([^\\/]+?)\\.y)?$", {"x"}, "{/:x.y}?"},
      // A segment wildcard followed by text that could continue its name
      // keeps its braces.
      {"{:foo}bar", "^([^\\/]+?)bar$", {"foo"}, "{:foo}bar"},
      {":foo\\bar", "^([^\\/]+?)bar$", {"foo"}, "{:foo}bar"},
      // Numbered groups count up; a custom name stays a name.
      {"/(a)/(b)/:c", "^(?:\\/(a))(?:\\/(b))(?:\\/([^\\/]+?))$", {"0", "1", "c"}, "/(a)/(b)/:c"},
      // Characters special to patterns are escaped on the way back.
      {"/\\+\\?", "^\\/\\+\\?$", {}, "/\\+\\?"},
  };
  for (const auto& c : cases) {
    auto parts = parse_pattern_string(c.input, pathname_options(), identity);
    ASSERT_TRUE(parts.has_value()) << c.input << ": " << parts.error().message;
    auto [regular_expression, names] =
        generate_regular_expression_and_name_list(*parts, pathname_options());
    EXPECT_EQ(regular_expression, c.regular_expression) << c.input;
    EXPECT_EQ(names, c.names) << c.input;
    EXPECT_EQ(generate_pattern_string(*parts, pathname_options()), c.pattern_string) << c.input;
  }
}

TEST(UrlPatternParser, OptionsDecideSegmentsAndPrefixes) {
  // Without a delimiter the segment wildcard takes any character; without a
  // prefix code point "/" before a group is plain text.
  auto parts = parse_pattern_string("/:a", default_options(), identity);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(generate_regular_expression_and_name_list(*parts, default_options()).regular_expression,
            "^\\/([^]+?)$");
  auto host = parse_pattern_string(":sub.example.com", hostname_options(), identity);
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ(generate_regular_expression_and_name_list(*host, hostname_options()).regular_expression,
            "^([^\\.]+?)\\.example\\.com$");
}

TEST(UrlPatternParser, RejectsMalformedPatterns) {
  const std::vector<std::string> inputs = {
      "/:a/:a",  // duplicate group name
      "/foo?",   // a modifier after plain text
      "{/foo",   // unterminated group
      "/foo}",   // close without open
      "{{a}}",   // groups do not nest
      "/:a{",    // open at the end
      "(a(b))",  // tokenizer error in strict mode
  };
  for (const auto& input : inputs) {
    EXPECT_FALSE(parse_pattern_string(input, pathname_options(), identity).has_value()) << input;
  }
}

TEST(UrlPatternParser, EncodingCallbackSeesFixedTextPrefixesAndSuffixes) {
  std::vector<std::string> seen;
  EncodingCallback record =
      [&](std::string_view text) -> std::expected<std::string, web::UrlPatternError> {
    seen.emplace_back(text);
    return "<" + std::string(text) + ">";
  };
  auto parts = parse_pattern_string("/a{b:x-c}", pathname_options(), record);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(seen, (std::vector<std::string>{"/a", "b", "-c"}));
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].value, "</a>");
  EXPECT_EQ((*parts)[1].prefix, "<b>");
  EXPECT_EQ((*parts)[1].suffix, "<-c>");

  EncodingCallback refuse =
      [](std::string_view) -> std::expected<std::string, web::UrlPatternError> {
    return std::unexpected(web::UrlPatternError{"refused"});
  };
  auto refused = parse_pattern_string("/a", pathname_options(), refuse);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "refused");
}

TEST(UrlPatternParser, Escaping) {
  EXPECT_EQ(escape_regexp_string(".+*?^${}()[]|/\\a"),
            "\\.\\+\\*\\?\\^\\$\\{\\}\\(\\)\\[\\]\\|\\/\\\\a");
  EXPECT_EQ(escape_pattern_string("+*?:{}()\\a/"), "\\+\\*\\?\\:\\{\\}\\(\\)\\\\a/");
}

}  // namespace
