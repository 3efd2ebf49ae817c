// Translation of ECMAScript regular-expression source (Unicode-sets mode, the
// "v" flag) to PCRE2 syntax, checking the ECMAScript grammar on the way.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "web/url_pattern_regex.h"

namespace web::url_pattern {

struct TranslatedRegex {
  std::string pcre2_source;  // for PCRE2_UTF, without PCRE2_UCP
  // The PCRE2 group number of each group of the source, in order.
  std::vector<std::size_t> group_numbers;
  // Whether the source holds callouts "(?C'N')" that must fail when group N
  // starts where the callout is reached (see empty_iteration_callout).
  bool has_empty_checks = false;
};

std::expected<TranslatedRegex, RegexError> translate_ecmascript_regex(std::string_view source,
                                                                      RegexFlags flags);

}  // namespace web::url_pattern
