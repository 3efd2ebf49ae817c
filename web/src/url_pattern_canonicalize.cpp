#include "url_pattern_canonicalize.h"

#include "web/url.h"

namespace web::url_pattern {
namespace {

UrlPatternError invalid(std::string_view component, std::string_view value) {
  return UrlPatternError{"invalid " + std::string(component) + " \"" + std::string(value) + "\""};
}

// The URL every component is canonicalised against.
std::expected<Url, UrlPatternError> create_a_dummy_url(std::string_view dummy_input) {
  auto url = Url::parse(dummy_input);
  if (!url) return std::unexpected(UrlPatternError{"the URL parser refused a dummy URL"});
  return std::move(*url);
}

std::expected<Url, UrlPatternError> create_a_dummy_url() {
  return create_a_dummy_url("https://dummy.invalid/");
}

std::string remove_ascii_tab_or_newline(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

Canonical canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  // The value is a protocol when it parses as the scheme of a URL.
  auto parse_result = Url::parse(std::string(value) + "://dummy.invalid/");
  if (!parse_result) return std::unexpected(invalid("protocol", value));
  return std::string(parse_result->scheme());
}

Canonical canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  auto dummy_url = create_a_dummy_url();
  if (!dummy_url) return std::unexpected(dummy_url.error());
  dummy_url->set_username(value);
  return dummy_url->username();
}

Canonical canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  auto dummy_url = create_a_dummy_url();
  if (!dummy_url) return std::unexpected(dummy_url.error());
  dummy_url->set_password(value);
  return dummy_url->password();
}

Canonical canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  auto dummy_url = create_a_dummy_url();
  if (!dummy_url) return std::unexpected(dummy_url.error());
  // The hostname setter runs the basic URL parser with the hostname state
  // override and reports its failure.
  if (!dummy_url->set_hostname(value)) return std::unexpected(invalid("hostname", value));
  return dummy_url->hostname();
}

Canonical canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') {
      return std::unexpected(invalid("IPv6 hostname", value));
    }
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

Canonical canonicalize_port(std::string_view port_value,
                            std::optional<std::string_view> protocol_value) {
  if (port_value.empty()) return std::string();
  // The scheme decides which port is the default one, and so dropped. Without
  // a protocol there is no default port. Only a special scheme other than
  // "file" has one; every other scheme behaves like a non-special one here
  // (and a "file" URL could not take the port setter at all).
  std::string dummy_input = "dummy://dummy.invalid/";
  if (protocol_value && default_port(*protocol_value)) {
    dummy_input = std::string(*protocol_value) + "://dummy.invalid/";
  }
  auto dummy_url = create_a_dummy_url(dummy_input);
  if (!dummy_url) return std::unexpected(dummy_url.error());
  if (!dummy_url->set_port(port_value)) return std::unexpected(invalid("port", port_value));
  return dummy_url->port();
}

Canonical canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // A relative pathname is parsed behind "/-" so that the parser keeps its
  // first segment as it is, and the two code points are dropped again.
  bool leading_slash = value.front() == '/';
  std::string modified_value = leading_slash ? "" : "/-";
  modified_value += value;
  auto dummy_url = create_a_dummy_url();
  if (!dummy_url) return std::unexpected(dummy_url.error());
  // The pathname setter empties the path, then parses with the path start
  // state override.
  if (!dummy_url->set_pathname(modified_value)) {
    return std::unexpected(invalid("pathname", value));
  }
  std::string result = dummy_url->pathname();
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

Canonical canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // The URL API offers no way to parse into an opaque path with a state
  // override, so the opaque path state is applied here: tab and newline
  // are removed, "?" or "#" ends the path, a space just before them becomes
  // "%20", and everything else is percent-encoded with the C0 control set.
  std::string input = remove_ascii_tab_or_newline(value);
  std::size_t end = input.find_first_of("?#");
  std::string path = input.substr(0, end);
  bool space_before_end = end != std::string::npos && path.ends_with(' ');
  if (space_before_end) path.pop_back();
  std::string result = percent_encode(path, PercentEncodeSet::C0Control);
  if (space_before_end) result += "%20";
  return result;
}

Canonical canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  auto dummy_url = create_a_dummy_url();
  if (!dummy_url) return std::unexpected(dummy_url.error());
  // The search setter drops one leading "?" before parsing with the query
  // state override; the "?" put in front keeps the value whole.
  dummy_url->set_search("?" + std::string(value));
  return dummy_url->query().value_or("");
}

Canonical canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  auto dummy_url = create_a_dummy_url();
  if (!dummy_url) return std::unexpected(dummy_url.error());
  dummy_url->set_hash("#" + std::string(value));
  return dummy_url->fragment().value_or("");
}

}  // namespace web::url_pattern
