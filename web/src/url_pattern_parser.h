// The URL pattern parser: turns a component's pattern string into a part
// list, and a part list back into a regular expression or a pattern string.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "web/url_pattern.h"

namespace web::url_pattern {

enum class PartType {
  FixedText,
  Regexp,
  SegmentWildcard,
  FullWildcard,
};

enum class PartModifier {
  None,
  Optional,    // "?"
  ZeroOrMore,  // "*"
  OneOrMore,   // "+"
};

struct Part {
  PartType type = PartType::FixedText;
  std::string value;
  PartModifier modifier = PartModifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;

  friend bool operator==(const Part&, const Part&) = default;
};

using PartList = std::vector<Part>;

// Delimiter and prefix are each empty or a single code point.
struct PatternOptions {
  std::string delimiter_code_point;
  std::string prefix_code_point;
  bool ignore_case = false;
};

PatternOptions default_options();
PatternOptions hostname_options();
PatternOptions pathname_options();

// Canonicalises one piece of fixed text of a component.
using EncodingCallback =
    std::function<std::expected<std::string, UrlPatternError>(std::string_view)>;

// Parses valid UTF-8 input (see to_scalar_value_string).
std::expected<PartList, UrlPatternError> parse_pattern_string(std::string_view input,
                                                              const PatternOptions& options,
                                                              const EncodingCallback& encode);

inline constexpr std::string_view FULL_WILDCARD_REGEXP_VALUE = ".*";

std::string generate_segment_wildcard_regexp(const PatternOptions& options);

struct RegularExpressionAndNameList {
  std::string regular_expression;
  std::vector<std::string> name_list;
};

RegularExpressionAndNameList generate_regular_expression_and_name_list(
    const PartList& part_list, const PatternOptions& options);

std::string generate_pattern_string(const PartList& part_list, const PatternOptions& options);

std::string escape_pattern_string(std::string_view input);
std::string escape_regexp_string(std::string_view input);

}  // namespace web::url_pattern
