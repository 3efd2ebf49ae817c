// application/x-www-form-urlencoded parsing and serialising, and the
// query-pair appender.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/url.h"

namespace {

using Pairs = std::vector<web::QueryPair>;

struct ParseCase {
  std::string input;
  Pairs expected;
};

TEST(FormUrlencoded, Parses) {
  const std::vector<ParseCase> cases = {
      {"", {}},
      {"a=b&c=d", {{"a", "b"}, {"c", "d"}}},
      // Empty pieces are skipped; a piece without "=" has an empty value.
      {"&&a&=b&", {{"a", ""}, {"", "b"}}},
      // Only the first "=" separates.
      {"a=b=c", {{"a", "b=c"}}},
      // "+" is a space before decoding, so "%2B" stays a plus.
      {"a+b=c+%2B+d", {{"a b", "c + d"}}},
      {"return=%2Fdesk%2Fa%3Fb%3D1", {{"return", "/desk/a?b=1"}}},
      // Escapes that are not two hex digits stay as they are.
      {"%zz=%4&%=%%41", {{"%zz", "%4"}, {"%", "%A"}}},
      {"q=%E2%82%AC&r=\xE2\x82\xAC", {{"q", "\xE2\x82\xAC"}, {"r", "\xE2\x82\xAC"}}},
      // Invalid UTF-8 becomes U+FFFD, one per maximal ill-formed subpart.
      {"a=%FF", {{"a", "\xEF\xBF\xBD"}}},
      {"a=%C3%28", {{"a", "\xEF\xBF\xBD("}}},
      {"a=%E2%82", {{"a", "\xEF\xBF\xBD"}}},
      {"a=%ED%A0%80", {{"a", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      // Names are not folded: comparisons are exact after decoding.
      {"App=x&app=y", {{"App", "x"}, {"app", "y"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web::parse_form_urlencoded(c.input), c.expected) << c.input;
  }
}

TEST(FormUrlencoded, Serialises) {
  const std::vector<std::pair<Pairs, std::string>> cases = {
      {{}, ""},
      {{{"app", "dev"}}, "app=dev"},
      {{{"a b", "c&d=e"}, {"", ""}}, "a+b=c%26d%3De&="},
      // The form set leaves only *-._ and alphanumerics unescaped.
      {{{"~!'()*-._", "+/?#%"}}, "%7E%21%27%28%29*-._=%2B%2F%3F%23%25"},
      {{{"\xC3\xA9", "\xE2\x82\xAC"}}, "%C3%A9=%E2%82%AC"},
  };
  for (const auto& [pairs, expected] : cases) {
    EXPECT_EQ(web::serialize_form_urlencoded(pairs), expected);
  }
}

TEST(FormUrlencoded, SerialisedPairsParseBack) {
  const Pairs pairs = {{"next", "/desk/a?b=1&c=d#e"}, {"a+b", "c d"}, {"\xED\x95\x9C", "="}};
  EXPECT_EQ(web::parse_form_urlencoded(web::serialize_form_urlencoded(pairs)), pairs);
}

struct AppendCase {
  std::string url;
  std::string name;
  std::string value;
  std::string expected;
};

TEST(AppendQueryPair, PlacesThePairBeforeTheFragment) {
  const std::vector<AppendCase> cases = {
      // No query: "?" first.
      {"https://h/api/auth/google/app/start", "app", "dev",
       "https://h/api/auth/google/app/start?app=dev"},
      // A query present but empty: nothing before the pair.
      {"https://h/start?", "app", "dev", "https://h/start?app=dev"},
      // A non-empty query: "&" before the pair.
      {"https://h/start?next=%2Fx", "app", "dev", "https://h/start?next=%2Fx&app=dev"},
      // The fragment stays after the query.
      {"https://h/start#f", "app", "dev", "https://h/start?app=dev#f"},
      {"https://h/start?a#", "app", "dev", "https://h/start?a&app=dev#"},
      // The pair is form-encoded.
      {"https://h/", "a b", "c&d", "https://h/?a+b=c%26d"},
      {"veltodesk:auth", "k", "v", "veltodesk:auth?k=v"},
  };
  for (const auto& c : cases) {
    auto url = web::Url::parse(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    web::append_query_pair(*url, c.name, c.value);
    EXPECT_EQ(url->href(), c.expected) << c.url;
    // The result is what parsing its own serialisation gives.
    EXPECT_EQ(web::Url::parse(url->href()), *url) << c.url;
  }
}

}  // namespace
