// domain to ASCII: Unicode IDNA Compatibility Processing (UTS #46) with the
// URL standard's options, followed by the URL standard's own checks.
#include <string>
#include <string_view>
#include <vector>

#include "idna_internal.h"
#include "idna_tables.h"
#include "url_internal.h"
#include "web/url.h"

namespace web {

namespace idna {

namespace {

bool is_ascii(std::u32string_view s) {
  for (const char32_t c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool starts_with_ace_prefix(std::u32string_view label) {
  return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// CheckJoiners: the CONTEXTJ rules of RFC 5892 Appendix A.1 and A.2.
bool joiners_are_valid(std::u32string_view label) {
  constexpr std::uint8_t VIRAMA = 9;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != 0x200C && label[i] != 0x200D) continue;
    // Both: true when the code point before has Canonical_Combining_Class
    // Virama.
    if (i > 0 && combining_class(label[i - 1]) == VIRAMA) continue;
    // U+200D ZERO WIDTH JOINER: false otherwise.
    if (label[i] == 0x200D) return false;
    // U+200C ZERO WIDTH NON-JOINER: true when it sits in
    // (Joining_Type:{L,D})(Joining_Type:T)* _ (Joining_Type:T)*(Joining_Type:{R,D}).
    bool before = false;
    for (std::size_t j = i; j-- > 0;) {
      const JoiningType type = joining_type(label[j]);
      if (type == JoiningType::Transparent) continue;
      before = type == JoiningType::Left || type == JoiningType::Dual;
      break;
    }
    bool after = false;
    for (std::size_t j = i + 1; j < label.size(); ++j) {
      const JoiningType type = joining_type(label[j]);
      if (type == JoiningType::Transparent) continue;
      after = type == JoiningType::Right || type == JoiningType::Dual;
      break;
    }
    if (!before || !after) return false;
  }
  return true;
}

// CheckBidi: the six conditions of RFC 5893 Section 2, for a label of a Bidi
// domain name.
bool bidi_rule_holds(std::u32string_view label) {
  if (label.empty()) return true;
  using enum BidiClass;
  // 1. The first character must be a character with Bidi property L, R, or
  // AL.
  const BidiClass first = bidi_class(label.front());
  if (first != L && first != R && first != AL) return false;
  // The end of the label, ignoring trailing NSM.
  std::size_t end = label.size();
  while (end > 0 && bidi_class(label[end - 1]) == NSM) --end;
  if (end == 0) return false;
  const BidiClass last = bidi_class(label[end - 1]);
  if (first == R || first == AL) {
    // 2. In an RTL label, only R, AL, AN, EN, ES, CS, ET, ON, BN, NSM.
    bool has_en = false;
    bool has_an = false;
    for (const char32_t c : label) {
      const BidiClass type = bidi_class(c);
      if (type == L || type == Other) return false;
      has_en = has_en || type == EN;
      has_an = has_an || type == AN;
    }
    // 3. The end must be R, AL, EN, or AN, followed by zero or more NSM.
    if (last != R && last != AL && last != EN && last != AN) return false;
    // 4. If an EN is present, no AN may be present, and vice versa.
    return !(has_en && has_an);
  }
  // 5. In an LTR label, only L, EN, ES, CS, ET, ON, BN, NSM.
  for (const char32_t c : label) {
    const BidiClass type = bidi_class(c);
    if (type == R || type == AL || type == AN || type == Other) return false;
  }
  // 6. The end must be L or EN, followed by zero or more NSM.
  return last == L || last == EN;
}

bool is_rtl_label(std::u32string_view label) {
  for (const char32_t c : label) {
    const BidiClass type = bidi_class(c);
    if (type == BidiClass::R || type == BidiClass::AL || type == BidiClass::AN) return true;
  }
  return false;
}

// Validity Criteria, for Nontransitional Processing (the Bidi condition is
// checked over the whole domain name afterwards).
bool label_is_valid(std::u32string_view label, const Options& options) {
  if (label.empty()) return true;
  // 1. The label must be in Unicode Normalization Form NFC.
  if (!is_ascii(label) && to_nfc(label) != label) return false;
  if (options.check_hyphens) {
    // 2. No "-" in both the third and fourth positions.
    if (label.size() >= 4 && label[2] == '-' && label[3] == '-') return false;
    // 3. Neither begin nor end with "-".
    if (label.front() == '-' || label.back() == '-') return false;
  } else if (starts_with_ace_prefix(label)) {
    // 4. If not CheckHyphens, the label must not begin with "xn--".
    return false;
  }
  // 5. The label must not contain a U+002E ( . ) FULL STOP.
  // 6. The label must not begin with a combining mark.
  if (is_mark(label.front())) return false;
  for (const char32_t c : label) {
    if (c == '.') return false;
    // 7. Each code point must be valid or deviation.
    const Status status = mapping_of(c).status;
    if (status != Status::Valid && status != Status::Deviation) return false;
    // 8. With UseSTD3ASCIIRules, ASCII code points must be letters, digits or
    // "-".
    if (options.use_std3_ascii_rules && c < 0x80 &&
        !(detail::is_ascii_alphanumeric(static_cast<int>(c)) || c == '-')) {
      return false;
    }
  }
  // 9. If CheckJoiners, the label must satisfy the ContextJ rules.
  return !options.check_joiners || joiners_are_valid(label);
}

}  // namespace

std::optional<std::string> to_ascii(std::u32string_view domain, const Options& options) {
  bool error = false;
  // Processing 1. Map each code point by its status: ignored ones are
  // removed, mapped ones replaced, and the others (disallowed ones included,
  // which validation rejects) kept; deviations are kept, as Nontransitional
  // Processing wants.
  std::u32string mapped;
  mapped.reserve(domain.size());
  for (const char32_t c : domain) {
    const Mapping m = mapping_of(c);
    if (m.status == Status::Ignored) continue;
    if (m.status == Status::Mapped) {
      mapped.append(m.mapping.begin(), m.mapping.end());
    } else {
      mapped.push_back(c);
    }
  }
  // 2. Normalize the domain name string to Unicode Normalization Form C.
  const std::u32string normalized = to_nfc(mapped);
  // 3. Break the string into labels at U+002E ( . ) FULL STOP.
  std::vector<std::u32string> labels;
  for (std::size_t start = 0;;) {
    const std::size_t dot = normalized.find(U'.', start);
    labels.emplace_back(normalized.substr(start, dot - start));
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }
  // 4. Convert/Validate each label.
  for (auto& label : labels) {
    if (starts_with_ace_prefix(label)) {
      // 4.1. A label starting with "xn--" must be ASCII.
      if (!is_ascii(label)) {
        error = true;
        continue;
      }
      // 4.2. Convert the rest of the label from Punycode.
      std::string ace(label.begin() + 4, label.end());
      auto decoded = punycode_decode(ace);
      if (!decoded) {
        if (!options.ignore_invalid_punycode) error = true;
        continue;
      }
      label = std::move(*decoded);
      // 4.3. An empty or all-ASCII result is an error.
      if (label.empty() || is_ascii(label)) error = true;
    }
    // 4.4-4.5. Validate the label.
    if (!label_is_valid(label, options)) error = true;
  }
  // Validity criterion 10: if CheckBidi, and the domain name is a Bidi
  // domain name (a label holds R, AL or AN), every label must satisfy the
  // Bidi rule.
  if (options.check_bidi) {
    bool bidi_domain = false;
    for (const auto& label : labels) bidi_domain = bidi_domain || is_rtl_label(label);
    if (bidi_domain) {
      for (const auto& label : labels) error = error || !bidi_rule_holds(label);
    }
  }
  // ToASCII 2. Convert each label with non-ASCII characters into Punycode,
  // prefixed by "xn--".
  std::string result;
  std::size_t label_count = 0;
  for (const auto& label : labels) {
    if (label_count++ > 0) result.push_back('.');
    const std::size_t label_start = result.size();
    if (is_ascii(label)) {
      for (const char32_t c : label) result.push_back(static_cast<char>(c));
    } else {
      auto encoded = punycode_encode(label);
      if (!encoded) return std::nullopt;
      result += "xn--";
      result += *encoded;
    }
    // ToASCII 3. VerifyDnsLength: each label from 1 to 63 bytes, except an
    // empty root label at the end.
    if (options.verify_dns_length) {
      const std::size_t length = result.size() - label_start;
      const bool root = length == 0 && label_count == labels.size() && labels.size() > 1;
      if (!root && (length < 1 || length > 63)) error = true;
    }
  }
  // ToASCII 3. VerifyDnsLength: the domain name, without the root label and
  // its dot, from 1 to 253 bytes.
  if (options.verify_dns_length) {
    std::size_t length = result.size();
    if (length > 0 && result.back() == '.') --length;
    if (length < 1 || length > 253) error = true;
  }
  // ToASCII 4. If an error was recorded, return failure.
  if (error) return std::nullopt;
  return result;
}

}  // namespace idna

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain, bool be_strict) {
  const auto failure = [] { return std::unexpected(UrlError{"invalid domain"}); };
  std::string result;
  bool ascii = true;
  if (!be_strict) {
    // 1. With beStrict false, an ASCII domain is only ASCII-lowercased; its
    // labels, Punycode ones included, are taken as they are.
    result.resize(domain.size());
    for (std::size_t i = 0; i < domain.size() && ascii; ++i) {
      ascii = static_cast<unsigned char>(domain[i]) < 0x80;
      result[i] = detail::ascii_lower(domain[i]);
    }
  } else {
    ascii = false;
  }
  if (!ascii) {
    // 2. Let result be the result of running Unicode ToASCII with
    // domain_name set to domain, CheckHyphens set to beStrict, CheckBidi set
    // to true, CheckJoiners set to true, UseSTD3ASCIIRules set to beStrict,
    // Transitional_Processing set to false, VerifyDnsLength set to
    // beStrict, and IgnoreInvalidPunycode set to false. The bytes are UTF-8
    // decoded first; ill-formed ones become U+FFFD, which is disallowed.
    idna::Options options;
    options.check_hyphens = be_strict;
    options.use_std3_ascii_rules = be_strict;
    options.verify_dns_length = be_strict;
    auto ascii_domain = idna::to_ascii(detail::utf8_to_code_points(domain), options);
    // 3. If result is a failure value, return failure.
    if (!ascii_domain) return failure();
    result = std::move(*ascii_domain);
  }
  // 4. If result is the empty string, return failure.
  if (result.empty()) return failure();
  // 5. If result contains a forbidden domain code point, return failure.
  if (detail::has_forbidden_domain_code_point(result)) return failure();
  return result;
}

}  // namespace web
