#include <string>
#include <string_view>

#include "url_internal.h"
#include "web/url.h"

namespace web {

namespace detail {

void append_percent_encoded(std::string& out, std::string_view input,
                            const PercentEncodeTable& table, bool space_as_plus) {
  // Runs of bytes that stay as they are are copied whole.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto b = static_cast<unsigned char>(input[i]);
    const bool plus = space_as_plus && b == ' ';
    if (!plus && !table[b]) continue;
    out.append(input.data() + run_start, i - run_start);
    run_start = i + 1;
    // UTF-8 percent-encode: with spaceAsPlus, U+0020 becomes "+".
    if (plus) {
      out.push_back('+');
    } else {
      append_percent_escape(out, b);
    }
  }
  out.append(input.data() + run_start, input.size() - run_start);
}

void append_percent_decoded(std::string& out, std::string_view input) {
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char byte = input[i];
    // A "%" followed by two ASCII hex digits is one byte; any other "%"
    // stays as it is.
    if (byte == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out.push_back(char(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(byte);
    }
  }
}

}  // namespace detail

std::string percent_encode(std::string_view input, PercentEncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(input.size());
  detail::append_percent_encoded(out, input, detail::table_of(set), space_as_plus);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  detail::append_percent_decoded(out, input);
  return out;
}

}  // namespace web
