#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/url.h"
#include "web/url_pattern.h"

namespace {

web::UrlPattern must_create(const web::UrlPatternInput& input,
                            std::optional<std::string_view> base_url = std::nullopt,
                            web::UrlPatternOptions options = {}) {
  auto pattern = web::UrlPattern::create(input, base_url, options);
  EXPECT_TRUE(pattern.has_value()) << pattern.error().message;
  return std::move(*pattern);
}

web::UrlPatternInit pathname_init(std::string pathname) {
  web::UrlPatternInit init;
  init.pathname = std::move(pathname);
  return init;
}

bool matches(const web::UrlPattern& pattern, const std::string& url) {
  auto result = pattern.test(url);
  EXPECT_TRUE(result.has_value());
  return result.value_or(false);
}

// Builds a pattern the way the access-control table does: the constructor
// string's init, with an absent or empty search or hash, and an absent,
// empty or "/" path, widened to "*", and a host without a port pinned to the
// empty (default) port.
web::UrlPattern completed(std::string_view source) {
  auto init = web::parse_constructor_string(source);
  EXPECT_TRUE(init.has_value()) << source;
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  if (init->hostname && !init->port) init->port = "";
  return must_create(*init);
}

struct UrlCase {
  std::string url;
  bool expected;
};

TEST(UrlPatternCompletions, ConsoleOriginPatternAdmitsOnlyThatOrigin) {
  const web::UrlPattern pattern = completed("https://console.velto.app/*");
  EXPECT_EQ(pattern.protocol(), "https");
  EXPECT_EQ(pattern.hostname(), "console.velto.app");
  EXPECT_EQ(pattern.port(), "");
  EXPECT_EQ(pattern.pathname(), "/*");
  EXPECT_EQ(pattern.search(), "*");
  EXPECT_EQ(pattern.hash(), "*");
  const std::vector<UrlCase> cases = {
      {"https://console.velto.app/", true},
      {"https://console.velto.app", true},
      {"https://console.velto.app/settings/team?tab=2#members", true},
      {"https://CONSOLE.velto.app/x", true},      // hosts are canonicalised
      {"https://console.velto.app:443/x", true},  // the default port, written out
      {"https://user:secret@console.velto.app/", true},
      {"https://console.velto.app:8443/", false},  // another port
      {"http://console.velto.app/", false},        // another scheme
      {"wss://console.velto.app/", false},
      {"https://console.dev.velto.app/", false},  // another host
      {"https://console.velto.app.evil.example/", false},
      {"https://evil.example/https://console.velto.app/", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches(pattern, c.url), c.expected) << c.url;
}

TEST(UrlPatternCompletions, EmptyOrRootPathsAndEmptySearchAndHashBecomeWildcards) {
  for (const std::string source : {"https://console.velto.app", "https://console.velto.app/",
                                   "https://console.velto.app/?#"}) {
    const web::UrlPattern pattern = completed(source);
    EXPECT_EQ(pattern.pathname(), "*") << source;
    EXPECT_EQ(pattern.search(), "*") << source;
    EXPECT_EQ(pattern.hash(), "*") << source;
    EXPECT_TRUE(matches(pattern, "https://console.velto.app/deep/path?x=1#y")) << source;
    EXPECT_FALSE(matches(pattern, "https://console.velto.app:444/")) << source;
  }
  // Without the completions the root path and the empty search mean exactly
  // that.
  const web::UrlPattern plain = must_create("https://console.velto.app/?#");
  EXPECT_EQ(plain.pathname(), "/");
  EXPECT_EQ(plain.search(), "");
  EXPECT_TRUE(matches(plain, "https://console.velto.app/"));
  EXPECT_FALSE(matches(plain, "https://console.velto.app/deep"));
  EXPECT_FALSE(matches(plain, "https://console.velto.app/?x"));
}

TEST(UrlPatternCompletions, AHostWithoutAPortMatchesOnlyTheDefaultPort) {
  // An init that names a host but no port leaves the port a wildcard ...
  web::UrlPatternInit init;
  init.protocol = "https";
  init.hostname = "console.velto.app";
  const web::UrlPattern any_port = must_create(init);
  EXPECT_EQ(any_port.port(), "*");
  EXPECT_TRUE(matches(any_port, "https://console.velto.app:8443/"));
  // ... until the empty port pins it to the scheme's default.
  init.port = "";
  const web::UrlPattern default_port = must_create(init);
  EXPECT_FALSE(matches(default_port, "https://console.velto.app:8443/"));
  EXPECT_TRUE(matches(default_port, "https://console.velto.app:443/"));
  // A default port written into the pattern is the same as none.
  EXPECT_EQ(must_create("https://console.velto.app:443/*").port(), "");
}

TEST(UrlPattern, ExecReportsInputsAndGroups) {
  const web::UrlPattern pattern = must_create("https://:sub.example.com/books/:id(\\d+)/*");
  auto result = pattern.exec("https://shop.example.com/books/42/chapter/3?x#y");
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value());
  const web::UrlPatternResult& r = **result;
  ASSERT_EQ(r.inputs.size(), 1u);
  EXPECT_EQ(std::get<std::string>(r.inputs[0]), "https://shop.example.com/books/42/chapter/3?x#y");
  EXPECT_EQ(r.hostname.input, "shop.example.com");
  EXPECT_EQ(r.hostname.group("sub"), "shop");
  EXPECT_EQ(r.pathname.input, "/books/42/chapter/3");
  EXPECT_EQ(r.pathname.group("id"), "42");
  EXPECT_EQ(r.pathname.group("0"), "chapter/3");
  EXPECT_EQ(r.search.input, "x");
  EXPECT_EQ(r.hash.input, "y");
  EXPECT_FALSE(pattern.exec("https://shop.example.com/books/abc/x")->has_value());
  EXPECT_TRUE(pattern.has_regexp_groups());
  EXPECT_FALSE(must_create("https://example.com/:id/*").has_regexp_groups());
}

TEST(UrlPattern, MatchesRelativeUrlsAgainstABase) {
  const web::UrlPattern pattern = must_create("/books/*", "https://example.com");
  EXPECT_EQ(pattern.protocol(), "https");
  EXPECT_EQ(pattern.hostname(), "example.com");
  EXPECT_TRUE(pattern.test("/books/1", "https://example.com/").value());
  EXPECT_FALSE(pattern.test("/books/1", "https://other.example/").value());
  // A base that is not a URL makes the input not match.
  EXPECT_FALSE(pattern.test("/books/1", "no base").value());
  auto exec = pattern.exec("/books/1", "https://example.com/");
  ASSERT_TRUE(exec.has_value() && exec->has_value());
  ASSERT_EQ((*exec)->inputs.size(), 2u);
  EXPECT_EQ(std::get<std::string>((*exec)->inputs[1]), "https://example.com/");
}

TEST(UrlPattern, MatchesInitsAndParsedUrls) {
  const web::UrlPattern pattern = must_create(pathname_init("/a/:b"));
  web::UrlPatternInit input;
  input.pathname = "/a/x";
  EXPECT_TRUE(pattern.test(input).value());
  input.pathname = "/a/x/y";
  EXPECT_FALSE(pattern.test(input).value());
  // An init that does not canonicalise simply does not match.
  input.protocol = "not a scheme";
  input.pathname = "/a/x";
  EXPECT_FALSE(pattern.test(input).value());
  auto url = web::Url::parse("https://example.com/a/%7Bz");
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(pattern.test(*url));
  auto exec = pattern.exec(*url);
  ASSERT_TRUE(exec.has_value());
  EXPECT_EQ(exec->pathname.group("b"), "%7Bz");
}

TEST(UrlPattern, IgnoreCaseCoversPathSearchAndHashOnly) {
  const web::UrlPattern pattern =
      must_create("https://example.com/Foo?Bar#Baz", std::nullopt, {.ignore_case = true});
  EXPECT_TRUE(matches(pattern, "https://EXAMPLE.com/foo?bar#BAZ"));
  const web::UrlPattern exact = must_create("https://example.com/Foo?Bar#Baz");
  EXPECT_FALSE(matches(exact, "https://example.com/foo?Bar#Baz"));
}

TEST(UrlPattern, FailuresAreValues) {
  struct Bad {
    web::UrlPatternInput input;
    std::optional<std::string_view> base;
  };
  const std::vector<Bad> cases = {
      {std::string("/no/protocol"), std::nullopt},                // relative without a base
      {pathname_init("/x"), "https://example.com"},               // init plus base
      {std::string("https://example.com/:a/:a"), std::nullopt},   // duplicate names
      {std::string("https://example.com/(\\m)"), std::nullopt},   // bad regexp
      {std::string("https://bad host/"), std::nullopt},           // bad hostname
      {std::string("https://example.com:99999/"), std::nullopt},  // port out of range
      {std::string("/x"), "not a url"},                           // bad base URL
  };
  for (const auto& c : cases) {
    auto pattern = web::UrlPattern::create(c.input, c.base);
    ASSERT_FALSE(pattern.has_value());
    EXPECT_FALSE(pattern.error().message.empty());
  }
  const web::UrlPattern pattern = must_create("https://example.com/*");
  auto refused = pattern.test(pathname_init("/x"), "https://example.com");
  EXPECT_FALSE(refused.has_value());
}

}  // namespace
