// URL patterns: creation from a constructor string or an init, and matching.
#include "web/url_pattern.h"

#include "url_pattern_canonicalize.h"
#include "url_pattern_component.h"
#include "url_pattern_init.h"
#include "url_pattern_unicode.h"

namespace web {
namespace {

using url_pattern::Component;

// Builds a URL pattern from a string or an init and matches URLs against it, one component at a
// time. UrlPattern::create turns its input into an init, fills the gaps with "*" and compiles each
// component into its slot of components_. Both exec overloads reduce their input to eight strings,
// which match_values runs against those slots, and both test overloads only ask whether exec found
// a match. The component enumerators double as array indexes, so arrays, loops and value lists
// here must keep the same component order.
std::size_t index_of(UrlPatternComponent component) { return static_cast<std::size_t>(component); }

// Maps a component to the field of the same name, for any struct that has these eight fields:
// inits and match results both go through it. The auto& return keeps the constness of the
// argument, and needs the eight fields of one struct to share a type.
template <typename Init>
auto& member(Init& init, UrlPatternComponent component) {
  switch (component) {
    case UrlPatternComponent::Protocol:
      return init.protocol;
    case UrlPatternComponent::Username:
      return init.username;
    case UrlPatternComponent::Password:
      return init.password;
    case UrlPatternComponent::Hostname:
      return init.hostname;
    case UrlPatternComponent::Port:
      return init.port;
    case UrlPatternComponent::Pathname:
      return init.pathname;
    case UrlPatternComponent::Search:
      return init.search;
    case UrlPatternComponent::Hash:
      break;
  }
  return init.hash;
}

// Every string that reaches the algorithms is a scalar value string.
UrlPatternInit to_scalar_values(const UrlPatternInit& init) {
  // An absent field stays absent instead of becoming "", because create gives the two different
  // meanings: absent turns into "*", while "" is kept as an empty pattern.
  UrlPatternInit result;
  auto convert = [](const std::optional<std::string>& value) -> std::optional<std::string> {
    if (!value) return std::nullopt;
    return url_pattern::to_scalar_value_string(*value);
  };
  for (UrlPatternComponent c : URL_PATTERN_COMPONENTS) {
    member(result, c) = convert(member(init, c));
  }
  // The base URL is not one of the components, so the loop above does not reach it.
  result.base_url = convert(init.base_url);
  return result;
}

bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
  // Makes input[1] readable below; it also means that a lone "[" is not taken for an IPv6 address.
  if (input.size() < 2) return false;
  // "[", or "[" behind the start of a group or an escape.
  if (input[0] == '[') return true;
  if (input[0] == '{' && input[1] == '[') return true;
  if (input[0] == '\\' && input[1] == '[') return true;
  return false;
}

// Pairs group names with captures. Slot 0 of the captures is skipped, so the name at index n - 1
// belongs to capture n: with the single name "id", its value is exec_result[1].
UrlPatternComponentResult create_a_component_match_result(const Component& component,
                                                          std::string input,
                                                          const RegexCaptures& exec_result) {
  UrlPatternComponentResult result;
  result.input = std::move(input);
  // Deviation: groups are taken for the pattern's own names only. A regexp
  // group may hold capturing groups of its own (named ones pass the
  // tokenizer); their values are not part of the result.
  for (std::size_t index = 1; index <= component.group_name_list.size(); ++index) {
    std::optional<std::string> value;
    // A name with no capture slot is still listed, with an empty optional as its value.
    if (index < exec_result.size()) value = exec_result[index];
    result.groups.emplace_back(component.group_name_list[index - 1], std::move(value));
  }
  return result;
}

}  // namespace

// The views point at string literals, so they stay valid for the whole run. create puts these
// names in front of its compile errors.
std::string_view component_name(UrlPatternComponent component) {
  switch (component) {
    case UrlPatternComponent::Protocol:
      return "protocol";
    case UrlPatternComponent::Username:
      return "username";
    case UrlPatternComponent::Password:
      return "password";
    case UrlPatternComponent::Hostname:
      return "hostname";
    case UrlPatternComponent::Port:
      return "port";
    case UrlPatternComponent::Pathname:
      return "pathname";
    case UrlPatternComponent::Search:
      return "search";
    case UrlPatternComponent::Hash:
      break;
  }
  return "hash";
}

// Returns nullopt both for an unknown name and for a group that took no part in the match.
// Otherwise the view points into this result, so it must not outlive it. If a name occurs twice,
// the first entry decides.
std::optional<std::string_view> UrlPatternComponentResult::group(std::string_view name) const {
  for (const auto& [group_name, value] : groups) {
    if (group_name == name) {
      if (!value) return std::nullopt;
      return std::string_view(*value);
    }
  }
  return std::nullopt;
}

const UrlPatternComponentResult& UrlPatternResult::component(UrlPatternComponent c) const {
  switch (c) {
    case UrlPatternComponent::Protocol:
      return protocol;
    case UrlPatternComponent::Username:
      return username;
    case UrlPatternComponent::Password:
      return password;
    case UrlPatternComponent::Hostname:
      return hostname;
    case UrlPatternComponent::Port:
      return port;
    case UrlPatternComponent::Pathname:
      return pathname;
    case UrlPatternComponent::Search:
      return search;
    case UrlPatternComponent::Hash:
      break;
  }
  return hash;
}

std::expected<UrlPattern, UrlPatternError> UrlPattern::create(
    const UrlPatternInput& input, std::optional<std::string_view> base_url,
    UrlPatternOptions options, const RegexEngine& engine) {
  UrlPatternInit init;
  if (const auto* text = std::get_if<std::string>(&input)) {
    auto parsed = parse_constructor_string(*text, base_url, engine);
    if (!parsed) return std::unexpected(parsed.error());
    init = std::move(*parsed);
  } else {
    // An init carries its own base URL.
    if (base_url) {
      return std::unexpected(UrlPatternError{"a base URL cannot be given with an init"});
    }
    init = to_scalar_values(std::get<UrlPatternInit>(input));
  }
  auto processed_init =
      url_pattern::process_url_pattern_init(init, url_pattern::InitType::Pattern, UrlPatternInit{});
  if (!processed_init) return std::unexpected(processed_init.error());
  // What the init leaves out matches anything.
  for (UrlPatternComponent c : URL_PATTERN_COMPONENTS) {
    // From here on each component holds a value, which the dereferences below rely on.
    if (!member(*processed_init, c)) member(*processed_init, c) = "*";
  }
  // A special scheme's default port, written out, is the same as no port.
  if (is_special_scheme(*processed_init->protocol)) {
    auto port = default_port(*processed_init->protocol);
    // The comparison is on pattern text: protocol "https" with port "443" gets the port pattern
    // "", while a port of "*" stays as it is. This has to happen before the port is compiled.
    if (port && *processed_init->port == std::to_string(*port)) processed_init->port = "";
  }

  UrlPattern url_pattern;
  std::optional<UrlPatternError> error;
  // Compiles one component into its slot. Once error is set, later calls do nothing, so the first
  // failure is the one reported and the calls below need no check after each.
  auto compile = [&](UrlPatternComponent c, const url_pattern::EncodingCallback& encode,
                     const url_pattern::PatternOptions& component_options) {
    if (error) return;
    auto component = url_pattern::compile_component(*member(*processed_init, c), encode,
                                                    component_options, engine);
    if (!component) {
      error = UrlPatternError{std::string(component_name(c)) + ": " + component.error().message};
      return;
    }
    // The component is const behind a shared pointer, so copies of a UrlPattern share the compiled
    // form instead of compiling again.
    url_pattern.components_[index_of(c)] = std::make_shared<const Component>(std::move(*component));
  };
  const auto default_options = url_pattern::default_options();
  compile(UrlPatternComponent::Protocol, url_pattern::canonicalize_protocol, default_options);
  compile(UrlPatternComponent::Username, url_pattern::canonicalize_username, default_options);
  compile(UrlPatternComponent::Password, url_pattern::canonicalize_password, default_options);
  // The two branches differ only in the encoding callback; the options are the same.
  if (hostname_pattern_is_an_ipv6_address(*processed_init->hostname)) {
    compile(UrlPatternComponent::Hostname, url_pattern::canonicalize_ipv6_hostname,
            url_pattern::hostname_options());
  } else {
    compile(UrlPatternComponent::Hostname, url_pattern::canonicalize_hostname,
            url_pattern::hostname_options());
  }
  compile(
      UrlPatternComponent::Port,
      [](std::string_view value) { return url_pattern::canonicalize_port(value); },
      default_options);
  // ignore_case reaches only pathname, search and hash. The components compiled above have already
  // used the default options.
  auto compile_options = default_options;
  compile_options.ignore_case = options.ignore_case;
  // Needed before the protocol slot is read: if compiling the protocol failed, that slot is still
  // a null pointer.
  if (error) return std::unexpected(*error);
  // Special schemes have hierarchical paths, split at "/"; any other scheme
  // may have an opaque path, matched as one piece.
  if (url_pattern::protocol_component_matches_special_scheme(
          *url_pattern.components_[index_of(UrlPatternComponent::Protocol)])) {
    auto path_compile_options = url_pattern::pathname_options();
    path_compile_options.ignore_case = options.ignore_case;
    compile(UrlPatternComponent::Pathname, url_pattern::canonicalize_pathname,
            path_compile_options);
  } else {
    compile(UrlPatternComponent::Pathname, url_pattern::canonicalize_opaque_pathname,
            compile_options);
  }
  compile(UrlPatternComponent::Search, url_pattern::canonicalize_search, compile_options);
  compile(UrlPatternComponent::Hash, url_pattern::canonicalize_hash, compile_options);
  // Catches failures of pathname, search and hash. A pattern that gets past this has all eight
  // slots filled, and the accessors and match_values dereference them without a check.
  if (error) return std::unexpected(*error);
  return url_pattern;
}

// The reference points into the compiled component, so it is good only while a UrlPattern holding
// that component exists.
const std::string& UrlPattern::pattern_string(UrlPatternComponent component) const {
  return components_[index_of(component)]->pattern_string;
}

const std::string& UrlPattern::protocol() const {
  return pattern_string(UrlPatternComponent::Protocol);
}
const std::string& UrlPattern::username() const {
  return pattern_string(UrlPatternComponent::Username);
}
const std::string& UrlPattern::password() const {
  return pattern_string(UrlPatternComponent::Password);
}
const std::string& UrlPattern::hostname() const {
  return pattern_string(UrlPatternComponent::Hostname);
}
const std::string& UrlPattern::port() const { return pattern_string(UrlPatternComponent::Port); }
const std::string& UrlPattern::pathname() const {
  return pattern_string(UrlPatternComponent::Pathname);
}
const std::string& UrlPattern::search() const {
  return pattern_string(UrlPatternComponent::Search);
}
const std::string& UrlPattern::hash() const { return pattern_string(UrlPatternComponent::Hash); }

bool UrlPattern::has_regexp_groups() const {
  for (const auto& component : components_) {
    if (component->has_regexp_groups) return true;
  }
  return false;
}

namespace {

// The eight values a match runs against, in component order.
using ComponentValues = std::array<std::string, 8>;

// The list must follow component order, since match_values picks entries by index; swapped strings
// would still compile. A missing query or fragment becomes "", so a URL ending in a bare "?"
// matches like one without it.
ComponentValues values_of(const Url& url) {
  return {std::string(url.scheme()),
          url.username(),
          url.password(),
          url.hostname(),
          url.port(),
          url.pathname(),
          url.query().value_or(""),
          url.fragment().value_or("")};
}

std::optional<UrlPatternResult> match_values(
    const std::array<std::shared_ptr<const Component>, 8>& components, ComponentValues values,
    std::vector<UrlPatternInput> inputs) {
  // Captures are kept until all eight components have matched; one mismatch ends the run before
  // any result is built.
  std::array<RegexCaptures, 8> exec_results;
  for (UrlPatternComponent c : URL_PATTERN_COMPONENTS) {
    auto exec_result = components[index_of(c)]->regular_expression->match(values[index_of(c)]);
    if (!exec_result) return std::nullopt;
    exec_results[index_of(c)] = std::move(*exec_result);
  }
  UrlPatternResult result;
  result.inputs = std::move(inputs);
  for (UrlPatternComponent c : URL_PATTERN_COMPONENTS) {
    // Each value is moved out here, which is fine because matching is over and each slot is
    // visited once.
    member(result, c) = create_a_component_match_result(
        *components[index_of(c)], std::move(values[index_of(c)]), exec_results[index_of(c)]);
  }
  return result;
}

}  // namespace

// Has three outcomes: an error only for an init combined with a base URL, an empty optional when
// nothing matches, and otherwise the result. Input that does not parse counts as no match, not as
// an error.
std::expected<std::optional<UrlPatternResult>, UrlPatternError> UrlPattern::exec(
    const UrlPatternInput& input, std::optional<std::string_view> base_url_string) const {
  std::vector<UrlPatternInput> inputs;
  if (const auto* init_input = std::get_if<UrlPatternInit>(&input)) {
    // An init carries its own base URL.
    if (base_url_string) {
      return std::unexpected(UrlPatternError{"a base URL cannot be given with an init"});
    }
    // Records the init as the caller gave it, before conversion; the string path below records the
    // converted text.
    inputs.push_back(input);
    // Eight empty components and no base URL serve as defaults, so what the input leaves out is
    // matched as "". In create, by contrast, an omitted component becomes "*".
    UrlPatternInit empty_components{"", "", "", "", "", "", "", "", std::nullopt};
    auto apply_result = url_pattern::process_url_pattern_init(
        to_scalar_values(*init_input), url_pattern::InitType::Url, empty_components);
    // An init that does not canonicalise matches nothing.
    if (!apply_result) return std::nullopt;
    ComponentValues values;
    for (UrlPatternComponent c : URL_PATTERN_COMPONENTS) {
      values[index_of(c)] = member(*apply_result, c).value_or("");
    }
    return match_values(components_, std::move(values), std::move(inputs));
  }
  const std::string text = url_pattern::to_scalar_value_string(std::get<std::string>(input));
  inputs.emplace_back(text);
  std::optional<Url> base_url;
  if (base_url_string) {
    std::string base_text = url_pattern::to_scalar_value_string(*base_url_string);
    auto parsed = Url::parse(base_text);
    // A base URL that does not parse means no match, even if the input could be parsed without it.
    if (!parsed) return std::nullopt;
    base_url = std::move(*parsed);
    inputs.emplace_back(std::move(base_text));
  }
  // A relative input such as "/books/7" parses only with a base; without one it ends as no match.
  auto url = Url::parse(text, base_url ? &*base_url : nullptr);
  if (!url) return std::nullopt;
  return match_values(components_, values_of(*url), std::move(inputs));
}

std::expected<bool, UrlPatternError> UrlPattern::test(
    const UrlPatternInput& input, std::optional<std::string_view> base_url_string) const {
  auto result = exec(input, base_url_string);
  if (!result) return std::unexpected(result.error());
  // Asks the inner optional. Calling has_value on result itself would be true for a plain mismatch
  // too.
  return result->has_value();
}

// The URL is already parsed, so there is no error case; its serialised form is recorded as the
// only input.
std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  return match_values(components_, values_of(url), {UrlPatternInput(url.href())});
}

bool UrlPattern::test(const Url& url) const { return exec(url).has_value(); }

}  // namespace web
