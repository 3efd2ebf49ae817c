#include <idn2.h>

#include <string>
#include <string_view>

#include "url_internal.h"
#include "web/url.h"

namespace web {

bool has_forbidden_domain_code_point(std::string_view domain);

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain, bool be_strict) {
  bool ascii = true;
  for (const char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string result;
  if (ascii && !be_strict) {
    result.reserve(domain.size());
    for (const char c : domain) result.push_back(detail::ascii_lower(c));
  } else {
    const std::string decoded = detail::utf8_decode_without_bom(domain);
    char* out = nullptr;
    const int rc =
        idn2_lookup_u8(reinterpret_cast<const uint8_t*>(decoded.c_str()),
                       reinterpret_cast<uint8_t**>(&out), IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK) return std::unexpected(UrlError{"invalid domain"});
    result = out;
    idn2_free(out);
  }
  if (result.empty() || has_forbidden_domain_code_point(result)) {
    return std::unexpected(UrlError{"invalid domain"});
  }
  return result;
}

}  // namespace web
