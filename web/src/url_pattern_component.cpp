/*
 * Turns the pattern string of one URL component into a compiled component, and tests a compiled
 * protocol against the special schemes. The pattern is parsed once into a part list, which then
 * yields both the regular expression source for the engine and the stored pattern string. An error
 * from the parser or the engine is handed back as a UrlPatternError before any component is filled
 * in.
 */
#include "url_pattern_component.h"

#include <array>

namespace web::url_pattern {

std::expected<Component, UrlPatternError> compile_component(std::string_view input,
                                                            const EncodingCallback& encode,
                                                            const PatternOptions& options,
                                                            const RegexEngine& engine) {
  auto part_list = parse_pattern_string(input, options, encode);
  if (!part_list) return std::unexpected(part_list.error());
  auto [regular_expression_string, name_list] =
      generate_regular_expression_and_name_list(*part_list, options);
  // Flags "v", plus "i" when ignoring case.
  auto regular_expression =
      engine.compile(regular_expression_string, RegexFlags{.ignore_case = options.ignore_case});
  if (!regular_expression) {
    return std::unexpected(UrlPatternError{regular_expression.error().message});
  }
  Component component;
  // Generated from the parts rather than copied from the input, so redundant syntax disappears:
  // "{ab}c" is stored as "abc".
  component.pattern_string = generate_pattern_string(*part_list, options);
  component.regular_expression_source = std::move(regular_expression_string);
  component.regular_expression = std::move(*regular_expression);
  component.group_name_list = std::move(name_list);
  for (const Part& part : *part_list) {
    if (part.type == PartType::Regexp) component.has_regexp_groups = true;
  }
  return component;
}

bool protocol_component_matches_special_scheme(const Component& protocol_component) {
  constexpr std::array<std::string_view, 6> SPECIAL_SCHEME_LIST = {"ftp",   "file", "http",
                                                                   "https", "ws",   "wss"};
  // One hit is enough. The pattern "http{s}?" becomes "^http(?:s)?$" and already matches at
  // "http".
  for (std::string_view scheme : SPECIAL_SCHEME_LIST) {
    if (protocol_component.regular_expression->match(scheme)) return true;
  }
  return false;
}

}  // namespace web::url_pattern
