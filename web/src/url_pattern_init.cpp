/*
 * Combines the given components with those of a base URL and prepares them as pattern strings or
 * as plain URL values. The result starts from the defaults, parts of the base URL then replace
 * components that the init leaves out, and the init's own members are written last. The protocol
 * has to be processed before the port and the pathname, because both depend on the protocol in the
 * result, wherever it came from. Given pattern members keep their pattern syntax, while given URL
 * members are canonicalised.
 */
#include "url_pattern_init.h"

#include "url_pattern_canonicalize.h"
#include "url_pattern_parser.h"
#include "web/url.h"

namespace web::url_pattern {
namespace {

// Text from a base URL is literal, so in a pattern its special characters need escaping: "/a+b"
// becomes "/a\+b" and the "+" cannot act as a modifier.
std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::Pattern) return std::string(input);
  return escape_pattern_string(input);
}

// For a URL only a real leading "/" counts, because "\" and "{" have no pattern meaning there.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url) return false;
  if (input.size() < 2) return false;
  // An escaped or grouped slash also starts a pattern's absolute pathname.
  if (input[0] == '\\' && input[1] == '/') return true;
  if (input[0] == '{' && input[1] == '/') return true;
  return false;
}

// One trailing ":" is accepted and dropped, so "https:" and "https" give the same result.
Canonical process_protocol_for_init(std::string_view value, InitType type) {
  std::string_view stripped_value = value;
  if (stripped_value.ends_with(':')) stripped_value.remove_suffix(1);
  if (type == InitType::Pattern) return std::string(stripped_value);
  return canonicalize_protocol(stripped_value);
}

Canonical process_username_for_init(std::string_view value, InitType type) {
  if (type == InitType::Pattern) return std::string(value);
  return canonicalize_username(value);
}

Canonical process_password_for_init(std::string_view value, InitType type) {
  if (type == InitType::Pattern) return std::string(value);
  return canonicalize_password(value);
}

Canonical process_hostname_for_init(std::string_view value, InitType type) {
  if (type == InitType::Pattern) return std::string(value);
  return canonicalize_hostname(value);
}

// The protocol matters only for the default port: "443" with "https" comes out empty, but without
// a protocol it stays "443".
Canonical process_port_for_init(std::string_view port_value,
                                const std::optional<std::string>& protocol_value, InitType type) {
  if (type == InitType::Pattern) return std::string(port_value);
  if (protocol_value) return canonicalize_port(port_value, *protocol_value);
  return canonicalize_port(port_value);
}

// With no protocol, or an empty one, the pathname is treated like that of a special scheme. Any
// other scheme that is not special gets the opaque path rules.
Canonical process_pathname_for_init(std::string_view pathname_value,
                                    const std::optional<std::string>& protocol_value,
                                    InitType type) {
  if (type == InitType::Pattern) return std::string(pathname_value);
  if (!protocol_value || protocol_value->empty() || is_special_scheme(*protocol_value)) {
    return canonicalize_pathname(pathname_value);
  }
  return canonicalize_opaque_pathname(pathname_value);
}

Canonical process_search_for_init(std::string_view value, InitType type) {
  std::string_view stripped_value = value;
  if (stripped_value.starts_with('?')) stripped_value.remove_prefix(1);
  if (type == InitType::Pattern) return std::string(stripped_value);
  return canonicalize_search(stripped_value);
}

Canonical process_hash_for_init(std::string_view value, InitType type) {
  std::string_view stripped_value = value;
  if (stripped_value.starts_with('#')) stripped_value.remove_prefix(1);
  if (type == InitType::Pattern) return std::string(stripped_value);
  return canonicalize_hash(stripped_value);
}

}  // namespace

std::expected<UrlPatternInit, UrlPatternError> process_url_pattern_init(
    const UrlPatternInit& init, InitType type, const UrlPatternInit& defaults) {
  UrlPatternInit result = defaults;
  // The base URL is used up here, and the result holds only components.
  result.base_url.reset();
  std::optional<Url> base_url;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed)
      return std::unexpected(UrlPatternError{"invalid base URL \"" + *init.base_url + "\""});
    base_url = std::move(*parsed);
    // Each component that the init leaves out is taken from the base URL,
    // up to the first one that it does give.
    if (!init.protocol) result.protocol = process_base_url_string(base_url->scheme(), type);
    // Credentials are inherited for URLs only. A pattern does not pick up the user name or
    // password of its base URL.
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username) {
      result.username = process_base_url_string(base_url->username(), type);
    }
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username && !init.password) {
      result.password = process_base_url_string(base_url->password(), type);
    }
    if (!init.protocol && !init.hostname) {
      result.hostname = process_base_url_string(base_url->hostname(), type);
    }
    // The port of a parsed URL is empty or made of digits, so there is nothing to escape for a
    // pattern.
    if (!init.protocol && !init.hostname && !init.port) result.port = base_url->port();
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
      result.pathname = process_base_url_string(base_url->pathname(), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      result.search = process_base_url_string(base_url->query().value_or(""), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
        !init.hash) {
      result.hash = process_base_url_string(base_url->fragment().value_or(""), type);
    }
  }
  std::optional<UrlPatternError> error;
  // Keeps the first error and ignores later values. The value is computed before the call, so the
  // members after a failure are still processed, but their results are dropped.
  auto take = [&](std::optional<std::string>& target, Canonical value) {
    if (error) return;
    if (!value) {
      error = value.error();
      return;
    }
    target = std::move(*value);
  };
  if (init.protocol) take(result.protocol, process_protocol_for_init(*init.protocol, type));
  if (init.username) take(result.username, process_username_for_init(*init.username, type));
  if (init.password) take(result.password, process_password_for_init(*init.password, type));
  if (init.hostname) take(result.hostname, process_hostname_for_init(*init.hostname, type));
  // Uses the protocol in the result, not the one in the init, so an inherited "https" also makes
  // "443" the default port.
  if (init.port) take(result.port, process_port_for_init(*init.port, result.protocol, type));
  if (init.pathname && !error) {
    std::string pathname = *init.pathname;
    // A relative pathname is resolved against the base URL's directory.
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      // The base path is escaped before it is joined, since the joined text is then read as a
      // pattern. Escaping leaves "/" alone, so the search for the last slash still works.
      std::string base_url_path = process_base_url_string(base_url->pathname(), type);
      std::size_t slash_index = base_url_path.rfind('/');
      if (slash_index != std::string::npos) {
        // With the base path "/a/b" the last slash is at index 2, so "c" becomes "/a/" plus "c",
        // which is "/a/c".
        pathname = base_url_path.substr(0, slash_index + 1) + pathname;
      }
    }
    take(result.pathname, process_pathname_for_init(pathname, result.protocol, type));
  }
  if (init.search) take(result.search, process_search_for_init(*init.search, type));
  if (init.hash) take(result.hash, process_hash_for_init(*init.hash, type));
  if (error) return std::unexpected(*error);
  return result;
}

}  // namespace web::url_pattern
