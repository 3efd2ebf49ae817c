// Failures are values that say why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/url.h"

namespace {

TEST(UrlParseFailure, NamesTheReason) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "relative URL without a base"},
      {"/desk", "relative URL without a base"},
      {"console.velto.app", "relative URL without a base"},
      {"  \t", "relative URL without a base"},
      {"https://", "missing host"},
      {"https://user@/", "missing host"},
      {"https://h:99999/", "invalid port"},
      {"https://h:8o/", "invalid port"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"https://a b/", "invalid domain"},
      {"foo://a b/", "invalid host"},
  };
  for (const auto& [input, message] : cases) {
    const auto url = web::Url::parse(input);
    ASSERT_FALSE(url.has_value()) << input;
    EXPECT_EQ(url.error().message, message) << input;
  }
}

TEST(UrlParseFailure, ABaseThatDoesNotParseFailsTheParse) {
  const auto url = web::Url::parse("/desk", std::string_view("not a url"));
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error().message, "invalid base URL");

  // A relative reference against an opaque-path base fails; a fragment does
  // not.
  const auto opaque = web::Url::parse("mailto:x");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_FALSE(web::Url::parse("y", &*opaque).has_value());
  const auto fragment = web::Url::parse("#f", &*opaque);
  ASSERT_TRUE(fragment.has_value());
  EXPECT_EQ(fragment->href(), "mailto:x#f");
}

}  // namespace
