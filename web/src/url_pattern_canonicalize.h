// Canonicalisation of URL pattern components through the URL parser: these
// are the encoding callbacks of the pattern parser and the processing of
// URLPatternInit members given as URLs.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "web/url_pattern.h"

namespace web::url_pattern {

using Canonical = std::expected<std::string, UrlPatternError>;

Canonical canonicalize_protocol(std::string_view value);
Canonical canonicalize_username(std::string_view value);
Canonical canonicalize_password(std::string_view value);
Canonical canonicalize_hostname(std::string_view value);
Canonical canonicalize_ipv6_hostname(std::string_view value);
Canonical canonicalize_port(std::string_view port_value,
                            std::optional<std::string_view> protocol_value = std::nullopt);
Canonical canonicalize_pathname(std::string_view value);
Canonical canonicalize_opaque_pathname(std::string_view value);
Canonical canonicalize_search(std::string_view value);
Canonical canonicalize_hash(std::string_view value);

}  // namespace web::url_pattern
