// WHATWG URL: the basic URL parser, the serialiser, the URL API's getters and
// setters, hosts, percent-encoding and application/x-www-form-urlencoded.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

struct UrlError {
  std::string message;
};

// A parsed URL record. Components are stored already serialised, the way
// the standard keeps them (percent-encoded, host serialised).
class Url {
 public:
  // The basic URL parser with an optional base. Fails with a message such
  // as "relative URL without a base".
  static std::expected<Url, UrlError> parse(std::string_view input,
                                            const Url* base = nullptr);
  static std::expected<Url, UrlError> parse(std::string_view input,
                                            std::string_view base);

  // The URL serialiser (href), with the fragment unless excluded.
  std::string href(bool exclude_fragment = false) const;
  // ASCII serialisation of the origin; "null" for an opaque origin.
  std::string origin() const;

  // URL API getters, exactly as the standard's URL interface answers them.
  std::string protocol() const;  // "https:"
  std::string username() const;
  std::string password() const;
  std::string host() const;      // hostname plus ":port" when there is a port
  std::string hostname() const;
  std::string port() const;      // "" when null
  std::string pathname() const;
  std::string search() const;    // "" or "?" followed by the query
  std::string hash() const;      // "" or "#" followed by the fragment

  // Raw record access.
  std::string_view scheme() const;  // "https", no colon
  bool has_host() const;            // host is not null (may be empty)
  bool has_opaque_path() const;
  std::optional<std::uint16_t> port_number() const;
  const std::optional<std::string>& query() const;
  const std::optional<std::string>& fragment() const;
  bool is_special() const;

  // URL API setters. Each runs the basic URL parser with the matching state
  // override. They return false when the parser returned failure or the
  // standard says to return without change for this input; true otherwise.
  bool set_protocol(std::string_view value);
  bool set_username(std::string_view value);
  bool set_password(std::string_view value);
  bool set_host(std::string_view value);
  bool set_hostname(std::string_view value);
  bool set_port(std::string_view value);
  bool set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  // Replaces the query with the given (already encoded) text, or removes it.
  void set_query(std::optional<std::string> query);

  friend bool operator==(const Url&, const Url&) = default;

 private:
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised host
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // a single element when opaque
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;

  friend class UrlParser;
};

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Percent-encode sets of the standard.
enum class PercentEncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  ApplicationXWwwFormUrlencoded,
};

// UTF-8 percent-encode: every byte of input (taken as UTF-8) that is in the
// set becomes "%XX". With space_as_plus, U+0020 becomes "+".
std::string percent_encode(std::string_view input, PercentEncodeSet set,
                           bool space_as_plus = false);
// Percent-decode bytes; invalid escapes stay as they are.
std::string percent_decode(std::string_view input);

// Host parser; returns the serialised host.
std::expected<std::string, UrlError> parse_host(std::string_view input,
                                                bool is_opaque);
// domain to ASCII with the URL standard's UTS #46 options.
std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain,
                                                     bool be_strict);

using QueryPair = std::pair<std::string, std::string>;
// application/x-www-form-urlencoded parser: bytes in, UTF-8 pairs out, with
// invalid UTF-8 replaced by U+FFFD.
std::vector<QueryPair> parse_form_urlencoded(std::string_view input);
// application/x-www-form-urlencoded serialiser.
std::string serialize_form_urlencoded(const std::vector<QueryPair>& pairs);
// The query-pair appender: the fragment is kept aside, "?" is added when the
// URL has no query, "&" when the query is not empty, then name=value.
void append_query_pair(Url& url, std::string_view name, std::string_view value);

}  // namespace web
