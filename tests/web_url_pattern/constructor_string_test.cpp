#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "web/url_pattern.h"

namespace {

using Member = std::optional<std::string>;
const Member ABSENT;

struct ConstructorCase {
  std::string input;
  web::UrlPatternInit expected;
};

web::UrlPatternInit init(Member protocol, Member username, Member password, Member hostname,
                         Member port, Member pathname, Member search, Member hash) {
  return {protocol, username, password, hostname, port, pathname, search, hash, std::nullopt};
}

std::string describe(const web::UrlPatternInit& i) {
  auto m = [](const Member& v) { return v ? "\"" + *v + "\"" : std::string("-"); };
  return m(i.protocol) + " " + m(i.username) + " " + m(i.password) + " " + m(i.hostname) + " " +
         m(i.port) + " " + m(i.pathname) + " " + m(i.search) + " " + m(i.hash);
}

TEST(ConstructorString, SplitsIntoComponentPatterns) {
  const std::vector<ConstructorCase> cases = {
      {"https://example.com/foo?bar#baz",
       init("https", ABSENT, ABSENT, "example.com", "", "/foo", "bar", "baz")},
      // ":" before a name character starts a named group; escaped, it
      // separates username and password.
      {"https://user\\:pass@example.com:8080/",
       init("https", "user", "pass", "example.com", "8080", "/", ABSENT, ABSENT)},
      // A host without a port pins the port to the default one.
      {"https://example.com",
       init("https", ABSENT, ABSENT, "example.com", "", ABSENT, ABSENT, ABSENT)},
      {"https://console.velto.app/*",
       init("https", ABSENT, ABSENT, "console.velto.app", "", "/*", ABSENT, ABSENT)},
      // A search right after the host: a special scheme's path is "/".
      {"https://example.com?q", init("https", ABSENT, ABSENT, "example.com", "", "/", "q", ABSENT)},
      {"foo://example.com?q", init("foo", ABSENT, ABSENT, "example.com", "", "", "q", ABSENT)},
      {"https://example.com#h", init("https", ABSENT, ABSENT, "example.com", "", "/", "", "h")},
      // Without "//" a non-special scheme has an empty host, and the rest is
      // its path.
      {"data\\:text/plain,x", init("data", ABSENT, ABSENT, "", "", "text/plain,x", ABSENT, ABSENT)},
      {"urn:1234", init("urn", ABSENT, ABSENT, "", "", "1234", ABSENT, ABSENT)},
      {"https://user:pass@example.com/",
       init("https", "user:pass", ABSENT, "example.com", "", "/", ABSENT, ABSENT)},
      {"https://[::1]:8080/", init("https", ABSENT, ABSENT, "[::1]", "8080", "/", ABSENT, ABSENT)},
      // Pattern syntax stays in the component it belongs to.
      {"http{s}?://{*.}?example.com/:id(\\d+)",
       init("http{s}?", ABSENT, ABSENT, "{*.}?example.com", "", "/:id(\\d+)", ABSENT, ABSENT)},
      {"https://example.com/:x?",
       init("https", ABSENT, ABSENT, "example.com", "", "/:x?", ABSENT, ABSENT)},
      // An escaped "?" still starts the search; inside braces it does not.
      {"https://example.com/a\\?b",
       init("https", ABSENT, ABSENT, "example.com", "", "/a", "b", ABSENT)},
      {"https://example.com/a{\\?}b",
       init("https", ABSENT, ABSENT, "example.com", "", "/a{\\?}b", ABSENT, ABSENT)},
      {"*://*", init("*", ABSENT, ABSENT, "*", "", ABSENT, ABSENT, ABSENT)},
  };
  for (const auto& c : cases) {
    auto parsed = web::parse_constructor_string(c.input);
    ASSERT_TRUE(parsed.has_value()) << c.input << ": " << parsed.error().message;
    EXPECT_EQ(describe(*parsed), describe(c.expected)) << c.input;
    EXPECT_FALSE(parsed->base_url.has_value()) << c.input;
  }
}

TEST(ConstructorString, RelativeStringsNeedABaseUrl) {
  for (const std::string input : {"/foo", "?q", "#h", "example.com/x"}) {
    EXPECT_FALSE(web::parse_constructor_string(input).has_value()) << input;
  }
  auto path = web::parse_constructor_string("/foo", "https://example.com/base");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(describe(*path),
            describe(init(ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, "/foo", ABSENT, ABSENT)));
  EXPECT_EQ(path->base_url, "https://example.com/base");
  auto search = web::parse_constructor_string("?q", "https://example.com");
  ASSERT_TRUE(search.has_value());
  EXPECT_EQ(search->search, "q");
  EXPECT_EQ(search->pathname, ABSENT);
  auto hash = web::parse_constructor_string("#h", "https://example.com");
  ASSERT_TRUE(hash.has_value());
  EXPECT_EQ(hash->hash, "h");
}

TEST(ConstructorString, InvalidUtf8BecomesReplacementCharacters) {
  auto parsed = web::parse_constructor_string("https://example.com/\xFF");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->pathname, "/\xEF\xBF\xBD");
}

TEST(ConstructorString, AnInvalidProtocolPatternFails) {
  // The protocol is compiled to decide whether the scheme is special.
  EXPECT_FALSE(web::parse_constructor_string("(:://example.com").has_value());
  EXPECT_FALSE(web::parse_constructor_string("(a(b))x://example.com").has_value());
}

}  // namespace
