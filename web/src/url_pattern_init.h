// Processing of a URLPatternInit: resolving it against its base URL and
// canonicalising its members (for URLs) or escaping the base URL's parts (for
// patterns).
#pragma once

#include <expected>

#include "web/url_pattern.h"

namespace web::url_pattern {

enum class InitType {
  Pattern,
  Url,
};

// `defaults` gives the starting value of each component (its base_url is
// ignored); nullopt leaves the component absent.
std::expected<UrlPatternInit, UrlPatternError> process_url_pattern_init(
    const UrlPatternInit& init, InitType type, const UrlPatternInit& defaults);

}  // namespace web::url_pattern
