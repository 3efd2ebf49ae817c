// The URL API's setters: what they change, and that they answer false when
// the parser fails or refuses the change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/url.h"

namespace {

enum class Setter { Protocol, Username, Password, Host, Hostname, Port, Pathname };

struct SetterCase {
  std::string url;
  Setter setter;
  std::string value;
  bool returns;
  std::string expected;
};

bool apply(web::Url& url, Setter setter, std::string_view value) {
  switch (setter) {
    case Setter::Protocol:
      return url.set_protocol(value);
    case Setter::Username:
      return url.set_username(value);
    case Setter::Password:
      return url.set_password(value);
    case Setter::Host:
      return url.set_host(value);
    case Setter::Hostname:
      return url.set_hostname(value);
    case Setter::Port:
      return url.set_port(value);
    case Setter::Pathname:
      return url.set_pathname(value);
  }
  return false;
}

TEST(UrlSetters, ChangeOrRefuse) {
  using enum Setter;
  const std::vector<SetterCase> cases = {
      {"https://h/", Protocol, "http", true, "http://h/"},
      {"https://h/", Protocol, "WSS:junk", true, "wss://h/"},
      {"https://h:80/", Protocol, "http", true, "http://h/"},
      // Special and non-special schemes do not swap.
      {"https://h/", Protocol, "veltodesk", false, "https://h/"},
      {"veltodesk://auth", Protocol, "https", false, "veltodesk://auth"},
      // No file scheme with credentials or a port; no change from a file
      // URL with an empty host.
      {"https://u@h/", Protocol, "file", false, "https://u@h/"},
      {"https://h:8080/", Protocol, "file", false, "https://h:8080/"},
      {"file:///x", Protocol, "https", false, "file:///x"},
      {"https://h/", Protocol, "1http", false, "https://h/"},
      {"https://h/", Protocol, "ht tp", false, "https://h/"},

      {"https://h/", Username, "a b:@", true, "https://a%20b%3A%40@h/"},
      {"https://h/", Password, "p/w", true, "https://:p%2Fw@h/"},
      {"file:///x", Username, "u", false, "file:///x"},
      {"veltodesk:auth", Password, "p", false, "veltodesk:auth"},

      {"https://h/p", Host, "Example.COM:8080", true, "https://example.com:8080/p"},
      {"https://h:81/p", Host, "example.com", true, "https://example.com:81/p"},
      // A port that fails still leaves the host that came before it.
      {"https://h/p", Host, "example.com:x", false, "https://example.com/p"},
      {"https://h/p", Host, "", false, "https://h/p"},
      {"https://h/p", Host, "a b", false, "https://h/p"},
      {"mailto:x", Host, "h", false, "mailto:x"},
      {"foo://u@h/p", Host, "", false, "foo://u@h/p"},
      {"foo://h/p", Host, "", true, "foo:///p"},
      {"file://h/p", Host, "localhost", true, "file:///p"},

      // The hostname setter fails on a port and changes nothing.
      {"https://h/p", Hostname, "example.com:8080", false, "https://h/p"},
      {"https://h/p", Hostname, "[::1]", true, "https://[::1]/p"},
      {"https://h/p", Hostname, "[::1]:80", false, "https://h/p"},
      {"https://h/p", Hostname, "0x7f.1", true, "https://127.0.0.1/p"},

      {"https://h/", Port, "8080", true, "https://h:8080/"},
      {"https://h:8080/", Port, "443", true, "https://h/"},
      {"https://h:8080/", Port, "", true, "https://h/"},
      // Digits before anything else count; no digits at all fail.
      {"https://h/", Port, "8081stuff", true, "https://h:8081/"},
      {"https://h/", Port, "x8081", false, "https://h/"},
      {"https://h/", Port, "65536", false, "https://h/"},
      {"file:///x", Port, "80", false, "file:///x"},

      {"https://h/a/b", Pathname, "c d/../e?#", true, "https://h/e%3F%23"},
      {"https://h/a", Pathname, "", true, "https://h/"},
      {"foo://h/a", Pathname, "", true, "foo://h"},
      {"mailto:x", Pathname, "/y", false, "mailto:x"},
  };
  for (const auto& c : cases) {
    auto url = web::Url::parse(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(apply(*url, c.setter, c.value), c.returns) << c.url << " <- " << c.value;
    EXPECT_EQ(url->href(), c.expected) << c.url << " <- " << c.value;
  }
}

TEST(UrlSetters, SearchAndHashReplaceOrRemove) {
  auto url = web::Url::parse("https://h/p?old#frag");
  ASSERT_TRUE(url.has_value());
  url->set_search("?a b'#c");
  EXPECT_EQ(url->href(), "https://h/p?a%20b%27%23c#frag");
  url->set_hash("#x y#z");
  EXPECT_EQ(url->href(), "https://h/p?a%20b%27%23c#x%20y#z");
  url->set_search("");
  url->set_hash("");
  EXPECT_EQ(url->href(), "https://h/p");
  EXPECT_FALSE(url->query().has_value());
  EXPECT_FALSE(url->fragment().has_value());
  url->set_search("?");
  EXPECT_EQ(url->href(), "https://h/p?");

  // Non-special URLs keep "'" in the query.
  auto deep_link = web::Url::parse("veltodesk://auth");
  ASSERT_TRUE(deep_link.has_value());
  deep_link->set_search("code='x'");
  EXPECT_EQ(deep_link->search(), "?code='x'");

  // set_query takes text already encoded, or removes the query.
  deep_link->set_query("a=%20");
  EXPECT_EQ(deep_link->href(), "veltodesk://auth?a=%20");
  deep_link->set_query(std::nullopt);
  EXPECT_EQ(deep_link->href(), "veltodesk://auth");
}

TEST(UrlSetters, TabsAndNewlinesAreIgnored) {
  auto url = web::Url::parse("https://h/");
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(url->set_hostname("exa\tmple.\ncom"));
  EXPECT_TRUE(url->set_port("8\r0\t8\n0"));
  EXPECT_EQ(url->href(), "https://example.com:8080/");
}

}  // namespace
