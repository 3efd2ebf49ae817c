// WHATWG URL Pattern: patterns built from a constructor string (with an
// optional base URL) or from a URLPatternInit dictionary, and matched against
// URLs with test() and exec(). Failures are values; nothing here throws.
#pragma once

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "web/url.h"
#include "web/url_pattern_regex.h"

namespace web {

struct UrlPatternError {
  std::string message;
};

// The URLPatternInit dictionary. An absent member is nullopt; an empty string
// is a present, empty member (the two mean different things). Members start
// absent, so designated initializers may name only some of them.
struct UrlPatternInit {
  std::optional<std::string> protocol = std::nullopt;
  std::optional<std::string> username = std::nullopt;
  std::optional<std::string> password = std::nullopt;
  std::optional<std::string> hostname = std::nullopt;
  std::optional<std::string> port = std::nullopt;
  std::optional<std::string> pathname = std::nullopt;
  std::optional<std::string> search = std::nullopt;
  std::optional<std::string> hash = std::nullopt;
  std::optional<std::string> base_url = std::nullopt;

  friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// What a pattern is built from, or matched against: a URL string or an init.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

// The eight components, in the order the standard lists them.
enum class UrlPatternComponent {
  Protocol,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
};
inline constexpr std::array<UrlPatternComponent, 8> URL_PATTERN_COMPONENTS = {
    UrlPatternComponent::Protocol, UrlPatternComponent::Username, UrlPatternComponent::Password,
    UrlPatternComponent::Hostname, UrlPatternComponent::Port,     UrlPatternComponent::Pathname,
    UrlPatternComponent::Search,   UrlPatternComponent::Hash,
};
std::string_view component_name(UrlPatternComponent component);

struct UrlPatternComponentResult {
  std::string input;
  // Group name and value, in the order of the pattern's groups; nullopt is a
  // group that took no part in the match.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;

  // The value of a group by name; nullopt when the group is absent or unset.
  std::optional<std::string_view> group(std::string_view name) const;
};

struct UrlPatternResult {
  // The inputs given to exec(): the URL string and, when given, the base URL
  // string; or the init.
  std::vector<UrlPatternInput> inputs;
  UrlPatternComponentResult protocol;
  UrlPatternComponentResult username;
  UrlPatternComponentResult password;
  UrlPatternComponentResult hostname;
  UrlPatternComponentResult port;
  UrlPatternComponentResult pathname;
  UrlPatternComponentResult search;
  UrlPatternComponentResult hash;

  const UrlPatternComponentResult& component(UrlPatternComponent component) const;
};

// Parses a constructor string into the init it stands for, before any
// component is processed: callers may complete absent or empty components and
// then build the pattern from the init. Without `base_url` the string must
// name a protocol; with one, the init carries it as its base URL.
std::expected<UrlPatternInit, UrlPatternError> parse_constructor_string(
    std::string_view input, std::optional<std::string_view> base_url = std::nullopt,
    const RegexEngine& engine = pcre2_regex_engine());

class UrlPattern {
 public:
  // Builds a pattern. With an init input, `base_url` must be nullopt (an init
  // carries its own base URL).
  static std::expected<UrlPattern, UrlPatternError> create(
      const UrlPatternInput& input, std::optional<std::string_view> base_url = std::nullopt,
      UrlPatternOptions options = {}, const RegexEngine& engine = pcre2_regex_engine());

  // Pattern strings of the components, as the standard's getters give them.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  const std::string& pattern_string(UrlPatternComponent component) const;

  // True when a component uses a custom regular expression group.
  bool has_regexp_groups() const;

  // Match against a URL string (resolved against `base_url` when given) or an
  // init. A string that does not parse as a URL simply does not match; an init
  // together with a base URL is an error.
  std::expected<bool, UrlPatternError> test(
      const UrlPatternInput& input, std::optional<std::string_view> base_url = std::nullopt) const;
  std::expected<std::optional<UrlPatternResult>, UrlPatternError> exec(
      const UrlPatternInput& input, std::optional<std::string_view> base_url = std::nullopt) const;

  // Match against an already parsed URL.
  bool test(const Url& url) const;
  std::optional<UrlPatternResult> exec(const Url& url) const;

  struct CompiledComponent;

 private:
  UrlPattern() = default;
  // Shared so that patterns copy cheaply; a compiled component never changes.
  std::array<std::shared_ptr<const CompiledComponent>, 8> components_;
};

}  // namespace web
