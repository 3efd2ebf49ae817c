// UTS #46 processing and the pieces it is made of. Not part of the public
// interface; domain_to_ascii in web/url.h is the entry point.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web::idna {

// The Unicode IDNA Compatibility Processing options.
struct Options {
  bool check_hyphens = false;
  bool check_bidi = true;
  bool check_joiners = true;
  bool use_std3_ascii_rules = false;
  bool verify_dns_length = false;
  bool ignore_invalid_punycode = false;
};

// Unicode ToASCII (Nontransitional_Processing): the ASCII form of domain,
// or nothing when an error was recorded.
std::optional<std::string> to_ascii(std::u32string_view domain, const Options& options);

// Normalization Form C.
std::u32string to_nfc(std::u32string_view input);

// Punycode (RFC 3492) of a label, without the "xn--" prefix.
std::optional<std::string> punycode_encode(std::u32string_view input);
std::optional<std::u32string> punycode_decode(std::string_view input);

}  // namespace web::idna
