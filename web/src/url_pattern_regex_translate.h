// Translation of ECMAScript regular-expression source (Unicode-sets mode, the
// "v" flag) to PCRE2 syntax, checking the ECMAScript grammar on the way.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "web/url_pattern_regex.h"

namespace web::url_pattern {

struct TranslatedRegex {
  std::string pcre2_source;  // for PCRE2_UTF, without PCRE2_UCP
  std::size_t capture_count = 0;
};

std::expected<TranslatedRegex, RegexError> translate_ecmascript_regex(std::string_view source,
                                                                      RegexFlags flags);

}  // namespace web::url_pattern
