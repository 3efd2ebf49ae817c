// The PCRE2 engine must give ECMAScript ("v" flag) results for the sources
// that URL patterns produce, and refuse what a script engine refuses.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "web/url_pattern_regex.h"

namespace {

using Captures = std::vector<std::optional<std::string>>;

struct MatchCase {
  std::string source;
  bool ignore_case;
  std::string text;
  std::optional<Captures> expected;  // nullopt: no match
};

std::optional<Captures> run(const std::string& source, bool ignore_case, const std::string& text) {
  auto regex = web::pcre2_regex_engine().compile(source, {.ignore_case = ignore_case});
  EXPECT_TRUE(regex.has_value()) << source << ": " << regex.error().message;
  if (!regex) return std::nullopt;
  return (*regex)->match(text);
}

TEST(Pcre2RegexEngine, MatchesLikeAScriptEngine) {
  const std::optional<std::string> unset;
  const std::vector<MatchCase> cases = {
      // The segment wildcards that patterns generate.
      {"^([^]+?)$", false, "a/b.c", Captures{"a/b.c", "a/b.c"}},
      {"^([^\\/]+?)$", false, "a/b", std::nullopt},
      {"^[]$", false, "", std::nullopt},
      // "$" is the end of input only, never before a final newline.
      {"^a$", false, "a\n", std::nullopt},
      // "." stops at line terminators unless dotAll is on.
      {"^.$", false, "\n", std::nullopt},
      {"^.$", false, "\xE2\x80\xA8", std::nullopt},  // U+2028
      {"^(?s:.)$", false, "\n", Captures{"\n"}},
      {"^.$", false, "\xF0\x9F\x98\x80", Captures{"\xF0\x9F\x98\x80"}},  // one code point
      // \d and \w are ASCII; \s is Unicode white space.
      {"^\\d$", false, "\xD9\xA3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {"^\\w+$", false, "a_Z9", Captures{"a_Z9"}},
      {"^\\w$", false, "\xC3\xA9", std::nullopt},
      {"^\\s\\s$", false, "\xC2\xA0\xE3\x80\x80", Captures{"\xC2\xA0\xE3\x80\x80"}},
      {"^\\S$", false, "\xC2\xA0", std::nullopt},
      // Unset groups are undefined, and a backreference to one matches "".
      {"^(a)?b$", false, "b", Captures{"b", unset}},
      {"^(a)?\\1b$", false, "b", Captures{"b", unset}},
      {"^(?<x>a)\\k<x>$", false, "aa", Captures{"aa", "a"}},
      {"^(?<caf\xC3\xA9>a)$", false, "a", Captures{"a", "a"}},
      // An optional group never matches the empty string.
      {"^(.*)(.*)?$", false, "ab", Captures{"ab", "ab", unset}},
      {"^(a*)*$", false, "", Captures{"", unset}},
      {"^(a*)+$", false, "", Captures{"", ""}},
      // Case folding beyond ASCII; modifiers switch it per group.
      {"^\\u00e9$", true, "\xC3\x89", Captures{"\xC3\x89"}},
      {"^k$", true, "\xE2\x84\xAA", Captures{"\xE2\x84\xAA"}},  // KELVIN SIGN
      {"^(?i:a)b$", false, "Ab", Captures{"Ab"}},
      {"^(?i:a)b$", false, "AB", std::nullopt},
      {"^(?-i:a)b$", true, "aB", Captures{"aB"}},
      {"^(?-i:a)b$", true, "AB", std::nullopt},
      // Escapes.
      {"^\\u{1F600}\\uD83D\\uDE00$", false, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
       Captures{"\xF0\x9F\x98\x80\xF0\x9F\x98\x80"}},
      {"^\\x41\\cJ\\0\\/\\.$", false, std::string("A\n") + '\0' + "/.",
       Captures{std::string("A\n") + '\0' + "/."}},
      // Unicode-sets classes: nesting, subtraction, intersection, strings.
      {"^[[a-z]--[aeiou]]+$", false, "xyz", Captures{"xyz"}},
      {"^[[a-z]--[aeiou]]$", false, "a", std::nullopt},
      {"^[\\d&&[0-4]]$", false, "3", Captures{"3"}},
      {"^[\\d&&[0-4]]$", false, "7", std::nullopt},
      {"^[\\q{abc|d}x]$", false, "abc", Captures{"abc"}},
      {"^[\\q{abc|d}x]$", false, "ab", std::nullopt},
      {"^[^\\d\\s]$", false, "a", Captures{"a"}},
      {"^[^[^a]]$", false, "a", Captures{"a"}},
      {"^[\\-\\&]+$", false, "-&", Captures{"-&"}},
      // Unicode properties.
      {"^\\p{Lu}\\p{Letter}\\p{gc=Nd}$", false,
       "\xC3\x81\xC3\xA9"
       "5",
       Captures{"\xC3\x81\xC3\xA9"
                "5"}},
      {"^\\p{Script=Greek}$", false, "\xCE\xB1", Captures{"\xCE\xB1"}},
      {"^\\P{ASCII}$", false, "a", std::nullopt},
      {"^\\p{ID_Start}$", false, "\xE2\x84\x98", Captures{"\xE2\x84\x98"}},
      // Alternation order and laziness follow the source.
      {"^(a|ab)(c|bcd)(d*)$", false, "abcd", Captures{"abcd", "a", "bcd", ""}},
      {"^(a+?)(a*)$", false, "aaa", Captures{"aaa", "a", "aa"}},
      {"^a{2,3}$", false, "aaaa", std::nullopt},
      {"^(?=a)(?!b)(?<=^)(?<!x)a$", false, "a", Captures{"a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.source, c.ignore_case, c.text), c.expected)
        << c.source << (c.ignore_case ? " (i)" : "") << " on \"" << c.text << "\"";
  }
}

TEST(Pcre2RegexEngine, RefusesWhatAScriptEngineRefuses) {
  const std::vector<std::string> sources = {
      "(?R)",  // PCRE recursion
      "\\H",   // PCRE escape, not ECMAScript
      "\\m",   // identity escape of a letter in Unicode mode
      "\\-",   // "-" may only be escaped inside a class
      "a**",   // nothing to repeat
      "*a",
      "^*",  // assertions take no quantifier
      "(?=a)*",
      "a{2,1}",  // numbers out of order
      "a{",      // lone brace in Unicode mode
      "}",
      "]",
      "(a",
      "a)",
      "(?<a>x)(?<a>y)",  // duplicate group name
      "(?<1a>x)",
      "\\k<nope>",
      "(a)\\2",  // a backreference past the last group
      "\\01",
      "\\c1",
      "\\x4",
      "\\u{110000}",
      "(?-:a)",  // modifiers
      "(?ii:a)",
      "(?i-i:a)",
      "(?x:a)",
      "(?P<n>a)",
      "[a-\\d]",  // class escapes cannot end ranges
      "[z-a]",
      "[(]",  // syntax characters need escaping in a v-mode class
      "[a|b]",
      "[a&&&b]",
      "[a-z&&b]",   // a range is not an operand of a set operation
      "[a&&b--c]",  // operations do not mix
      "[ab&&c]",
      "[a--]",
      "[a!!b]",      // reserved double punctuators
      "[^\\q{ab}]",  // a negated class cannot hold strings
      "\\P{RGI_Emoji}",
      "\\p{Letter=x}",
      "\\p{NoSuchProperty}",
      "\\p{letter}",
      "[a",
      "\\",
  };
  for (const auto& source : sources) {
    auto regex = web::pcre2_regex_engine().compile(source, {});
    EXPECT_FALSE(regex.has_value()) << source;
  }
}

TEST(Pcre2RegexEngine, ReportsWhatItCannotExpress) {
  // Valid ECMAScript that PCRE2 cannot run: refused with a message rather
  // than run with other semantics.
  for (const std::string source : {"(?<=a+)b", "a{0,70000}", "\\p{RGI_Emoji}", "[\\q{ab}&&a]"}) {
    auto regex = web::pcre2_regex_engine().compile(source, {});
    ASSERT_FALSE(regex.has_value()) << source;
    EXPECT_FALSE(regex.error().message.empty());
  }
}

TEST(Pcre2RegexEngine, SurvivesHostileSources) {
  // Deep nesting is refused, not recursed into without bound.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "(?:";
  deep += "a";
  for (int i = 0; i < 5000; ++i) deep += ")";
  EXPECT_FALSE(web::pcre2_regex_engine().compile(deep, {}).has_value());
  // Catastrophic backtracking gives up as no match.
  auto regex = web::pcre2_regex_engine().compile("^(a+)+$", {});
  ASSERT_TRUE(regex.has_value());
  EXPECT_FALSE((*regex)->match(std::string(40, 'a') + "b").has_value());
  // Text that is not UTF-8 does not match, and does not fail.
  auto any = web::pcre2_regex_engine().compile("^(.*)$", {});
  ASSERT_TRUE(any.has_value());
  EXPECT_FALSE((*any)->match("\xFF").has_value());
  EXPECT_FALSE(web::pcre2_regex_engine().compile("\xFF", {}).has_value());
}

}  // namespace
