// One compiled component of a URL pattern.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "url_pattern_parser.h"
#include "web/url_pattern.h"
#include "web/url_pattern_regex.h"

namespace web {

struct UrlPattern::CompiledComponent {
  std::string pattern_string;
  std::string regular_expression_source;  // ECMAScript source given to the engine
  std::unique_ptr<CompiledRegex> regular_expression;
  std::vector<std::string> group_name_list;
  bool has_regexp_groups = false;
};

namespace url_pattern {

using Component = UrlPattern::CompiledComponent;

std::expected<Component, UrlPatternError> compile_component(std::string_view input,
                                                            const EncodingCallback& encode,
                                                            const PatternOptions& options,
                                                            const RegexEngine& engine);

// Whether the protocol component matches one of the special schemes.
bool protocol_component_matches_special_scheme(const Component& protocol_component);

}  // namespace url_pattern
}  // namespace web
