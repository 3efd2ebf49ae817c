#include "web/glob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct GlobCase {
  std::string pattern;
  std::string text;
  bool expected;
};

TEST(Glob, MatchesWholeTexts) {
  const std::vector<GlobCase> cases = {
      // Window labels.
      {"main", "main", true},
      {"main", "Main", false},  // case-sensitive
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"tool-?", "tool-1", true},
      {"tool-?", "tool-", false},
      {"tool-?", "tool-12", false},
      {"*", "", true},
      {"*", "anything/at all", true},
      // The opener's URL scope: "*" runs across "/".
      {"https://*", "https://example.com/a/b?c#d", true},
      {"https://*", "https://", true},
      {"https://*", "HTTPS://example.com", false},
      {"https://*", "http://example.com", false},
      {"https://*", " https://example.com", false},
      {"http://*", "https://example.com", false},
      {"mailto:*", "mailto:someone@example.com", true},
      {"tel:*", "tel:+4912345", true},
      {"tel:*", "javascript:alert(1)//tel:", false},
      {"mailto:*", "file:///etc/passwd", false},
      // Several stars, and backtracking over them.
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYc_", false},
      {"*a*a*a*b", std::string(40, 'a'), false},
      {"**", "x", true},
      // "?" takes one character, a multi-byte one included.
      {"?", "\xC3\xA9", true},
      {"??", "\xC3\xA9", false},
      {"?", "\xFF", true},  // a stray byte counts as one character
      // Sets, ranges and negation.
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-z]x", "qx", true},
      {"[a-z]x", "Qx", false},
      {"[!a-z]", "Q", true},
      {"[!a-z]", "q", false},
      {"[^0-9]", "x", true},
      {"[^0-9]", "5", false},
      {"[]]", "]", true},  // "]" first is a member
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},  // "-" last is a member
      {"[-a]", "-", true},  // "-" first is a member
      {"[*?]", "*", true},  // no special meaning inside a set
      {"[*?]", "x", false},
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},  // ranges of code points
      {"[ab][cd]", "bd", true},
      {"[ab][cd]", "b", false},
  };
  for (const auto& c : cases) {
    auto glob = web::Glob::parse(c.pattern);
    ASSERT_TRUE(glob.has_value()) << c.pattern << ": " << glob.error().message;
    EXPECT_EQ(glob->matches(c.text), c.expected) << c.pattern << " vs \"" << c.text << "\"";
  }
}

TEST(Glob, MalformedPatternsAreErrors) {
  for (const std::string pattern : {"[", "[abc", "main[", "[!", "[]", "[!]", "[z-a]", "a[b-a]c"}) {
    auto glob = web::Glob::parse(pattern);
    ASSERT_FALSE(glob.has_value()) << pattern;
    EXPECT_NE(glob.error().message.find(pattern), std::string::npos) << glob.error().message;
  }
}

TEST(Glob, KeepsItsSource) {
  auto glob = web::Glob::parse("https://*");
  ASSERT_TRUE(glob.has_value());
  EXPECT_EQ(glob->source(), "https://*");
}

}  // namespace
