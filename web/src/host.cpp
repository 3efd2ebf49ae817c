// The host parser and the host serialiser: domains, IPv4 addresses in all
// their legacy forms, IPv6 addresses and opaque hosts.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url_internal.h"
#include "web/url.h"

namespace web {

namespace {

using detail::hex_value;
using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;

std::unexpected<UrlError> host_failure(std::string_view message) {
  return std::unexpected(UrlError{std::string(message)});
}

// A forbidden host code point: U+0000, TAB, LF, CR, SPACE, "#", "/", ":",
// "<", ">", "?", "@", "[", "\", "]", "^" and "|".
constexpr bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// A forbidden domain code point: a forbidden host code point, a C0 control,
// "%" or U+007F DELETE.
constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Numbers of IPv4 parts that went past 2^32 are kept at this value: every
// later test rejects it just as it would reject the true value.
constexpr std::uint64_t IPV4_NUMBER_TOO_BIG = std::uint64_t{1} << 32;

// The IPv4 number parser. Validation errors are not reported, so only the
// number (or failure) is returned.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 2-4. The radix follows a "0x"/"0X" or "0" prefix.
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // 5. If input is the empty string, then return (0, true).
  if (input.empty()) return 0;
  // 6. If input contains a code point that is not a radix-R digit, return
  // failure.
  std::uint64_t output = 0;
  for (const char c : input) {
    int digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_value(c);
    } else if (is_ascii_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // 7. output is the mathematical integer value of input in radix R.
    output = std::min(output * radix + digit, IPV4_NUMBER_TOO_BIG);
  }
  return output;
}

// Strictly splits on ".", then drops one empty last part (a trailing dot)
// when there is more than one part.
template <typename Fn>
std::size_t for_each_ipv4_part(std::string_view input, Fn&& fn) {
  if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = input.find('.');
    if (!fn(input.substr(0, dot))) return count;
    ++count;
    if (dot == std::string_view::npos) return count;
    input.remove_prefix(dot + 1);
  }
}

// The ends in a number checker.
bool ends_in_a_number(std::string_view input) {
  // 1-2. Strictly split on "."; an empty last item is removed unless it is
  // the only one.
  if (input.empty()) return false;
  if (input.back() == '.') input.remove_suffix(1);
  // 3. Let last be the last item in parts.
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // 4. If last is non-empty and contains only ASCII digits, return true.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  // 5. If parsing last as an IPv4 number does not return failure, return
  // true.
  return parse_ipv4_number(last).has_value();
}

// The IPv4 parser.
std::expected<std::uint32_t, UrlError> parse_ipv4(std::string_view input) {
  // 1-3. Split on "."; a trailing empty part is dropped; more than four
  // parts fail.
  std::array<std::uint64_t, 4> numbers{};
  std::size_t size = 0;
  bool failed = false;
  for_each_ipv4_part(input, [&](std::string_view part) {
    if (size == 4) {
      failed = true;
      return false;
    }
    // 5. For each part: parse it as an IPv4 number; failure fails.
    const auto number = parse_ipv4_number(part);
    if (!number) {
      failed = true;
      return false;
    }
    numbers[size++] = *number;
    return true;
  });
  if (failed) return host_failure("invalid IPv4 address");
  // 7. If any but the last item in numbers is greater than 255, return
  // failure.
  for (std::size_t i = 0; i + 1 < size; ++i) {
    if (numbers[i] > 255) return host_failure("invalid IPv4 address");
  }
  // 8. If the last item in numbers is greater than or equal to
  // 256^(5 − numbers's size), return failure.
  const std::uint64_t last = numbers[size - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - size)))) {
    return host_failure("invalid IPv4 address");
  }
  // 9-11. ipv4 is the last item plus each other number times 256^(3 − n).
  std::uint64_t ipv4 = last;
  for (std::size_t counter = 0; counter + 1 < size; ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  return static_cast<std::uint32_t>(ipv4);
}

// The IPv4 serializer.
std::string serialize_ipv4(std::uint32_t address) {
  std::string output;
  for (int shift = 24; shift >= 0; shift -= 8) {
    output += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) output.push_back('.');
  }
  return output;
}

using Ipv6Address = std::array<std::uint16_t, 8>;

// The IPv6 parser.
std::expected<Ipv6Address, UrlError> parse_ipv6(std::string_view input) {
  const auto failure = [] { return host_failure("invalid IPv6 address"); };
  // 1-4. address is eight 0 pieces, pieceIndex 0, compress null, pointer 0.
  Ipv6Address address{};
  int piece_index = 0;
  std::optional<int> compress;
  std::size_t pointer = 0;
  const auto c = [&]() -> int {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
  };
  const auto remaining_starts_with = [&](char ch) {
    return pointer + 1 < input.size() && input[pointer + 1] == ch;
  };
  // 5. If c is ":": remaining must start with ":"; then pointer += 2,
  // pieceIndex += 1 and compress := pieceIndex.
  if (c() == ':') {
    if (!remaining_starts_with(':')) return failure();
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // 6. While c is not the EOF code point:
  while (c() != -1) {
    // 6.1. If pieceIndex is 8, return failure.
    if (piece_index == 8) return failure();
    // 6.2. If c is ":": a second compression fails; else pointer += 1,
    // pieceIndex += 1, compress := pieceIndex, continue.
    if (c() == ':') {
      if (compress) return failure();
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    // 6.3-6.4. Up to four ASCII hex digits make the piece's value.
    int value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex_digit(c())) {
      value = value * 0x10 + hex_value(c());
      ++pointer;
      ++length;
    }
    // 6.5. If c is ".": the rest is an IPv4 address filling two pieces.
    if (c() == '.') {
      if (length == 0) return failure();
      pointer -= length;
      if (piece_index > 6) return failure();
      int numbers_seen = 0;
      while (c() != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return failure();
          }
        }
        if (!is_ascii_digit(c())) return failure();
        while (is_ascii_digit(c())) {
          const int number = c() - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return failure();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return failure();
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return failure();
      break;
    }
    // 6.6. Otherwise, if c is ":": pointer += 1; EOF then fails.
    if (c() == ':') {
      ++pointer;
      if (c() == -1) return failure();
    } else if (c() != -1) {
      // 6.7. Otherwise, if c is not the EOF code point, return failure.
      return failure();
    }
    // 6.8-6.9. address[pieceIndex] := value, pieceIndex += 1.
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // 7. If compress is non-null, move the pieces after it to the end.
  if (compress) {
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Otherwise, if pieceIndex is not 8, return failure.
    return failure();
  }
  return address;
}

// The IPv6 serializer, brackets included.
std::string serialize_ipv6(const Ipv6Address& address) {
  // 2. compress is the first longest run of two or more 0 pieces.
  int compress = -1;
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  std::string output = "[";
  for (int piece_index = 0; piece_index < 8; ++piece_index) {
    if (piece_index == compress) {
      output += piece_index == 0 ? "::" : ":";
      piece_index += best_length - 1;
      continue;
    }
    constexpr std::string_view HEX = "0123456789abcdef";
    const std::uint16_t piece = address[piece_index];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        output.push_back(HEX[digit]);
        started = true;
      }
    }
    if (piece_index != 7) output.push_back(':');
  }
  output.push_back(']');
  return output;
}

// The opaque-host parser.
std::expected<std::string, UrlError> parse_opaque_host(std::string_view input) {
  // 1. If input contains a forbidden host code point, return failure.
  for (const char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return host_failure("invalid host");
    }
  }
  // 4. Return the result of running UTF-8 percent-encode on input using the
  // C0 control percent-encode set.
  std::string output;
  output.reserve(input.size());
  detail::append_percent_encoded(output, input, detail::table_of(PercentEncodeSet::C0Control));
  return output;
}

}  // namespace

bool detail::has_forbidden_domain_code_point(std::string_view domain) {
  for (const char c : domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// The host parser, with isOpaque; the result is the serialised host.
std::expected<std::string, UrlError> parse_host(std::string_view input, bool is_opaque) {
  // 1. If input starts with "[": it must end with "]", and what lies between
  // is an IPv6 address.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return host_failure("invalid IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(std::move(address.error()));
    return serialize_ipv6(*address);
  }
  // 2. If isOpaque is true, then return the result of opaque-host parsing
  // input.
  if (is_opaque) return parse_opaque_host(input);
  // 4. Let domain be the result of running UTF-8 decode without BOM on the
  // percent-decoding of input. (domain_to_ascii decodes the bytes.)
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded.reserve(input.size());
    detail::append_percent_decoded(decoded, input);
    domain = decoded;
  }
  // 5-6. Let asciiDomain be the result of running domain to ASCII with
  // domain and false; failure fails.
  auto ascii_domain = domain_to_ascii(domain, false);
  if (!ascii_domain) return ascii_domain;
  // 7. If asciiDomain ends in a number, then return the result of IPv4
  // parsing asciiDomain.
  if (ends_in_a_number(*ascii_domain)) {
    const auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4) return std::unexpected(ipv4.error());
    return serialize_ipv4(*ipv4);
  }
  // 8. Return asciiDomain.
  return ascii_domain;
}

}  // namespace web
