// application/x-www-form-urlencoded: the parser, the serializer and the
// query-pair appender.
#include <string>
#include <string_view>
#include <vector>

#include "url_internal.h"
#include "web/url.h"

namespace web {

namespace {

// Replaces "+" with a space, percent-decodes, and UTF-8 decodes without BOM.
std::string decode_form_component(std::string_view bytes) {
  std::string decoded;
  decoded.reserve(bytes.size());
  std::string plus_replaced;
  if (bytes.find('+') != std::string_view::npos) {
    plus_replaced.assign(bytes);
    for (char& c : plus_replaced) {
      if (c == '+') c = ' ';
    }
    bytes = plus_replaced;
  }
  detail::append_percent_decoded(decoded, bytes);
  for (const char c : decoded) {
    if (static_cast<unsigned char>(c) >= 0x80) return detail::utf8_decode_without_bom(decoded);
  }
  return decoded;
}

void append_form_pair(std::string& output, std::string_view name, std::string_view value) {
  const auto& form_set = detail::table_of(PercentEncodeSet::ApplicationXWwwFormUrlencoded);
  // The name and the value are each percent-encoded with the
  // application/x-www-form-urlencoded percent-encode set and spaceAsPlus,
  // joined by "=".
  detail::append_percent_encoded(output, name, form_set, true);
  output.push_back('=');
  detail::append_percent_encoded(output, value, form_set, true);
}

}  // namespace

// The application/x-www-form-urlencoded parser.
std::vector<QueryPair> parse_form_urlencoded(std::string_view input) {
  std::vector<QueryPair> output;
  // 1. Let sequences be the result of splitting input on "&".
  while (!input.empty()) {
    const std::size_t amp = input.find('&');
    const std::string_view bytes = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
    // 3.1. If bytes is the empty byte sequence, then continue.
    if (bytes.empty()) continue;
    // 3.2-3.3. name is up to the first "=", value after it (empty without
    // one).
    const std::size_t equals = bytes.find('=');
    const std::string_view name = bytes.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : bytes.substr(equals + 1);
    // 3.4-3.6. "+" becomes a space, then percent-decode and UTF-8 decode
    // without BOM.
    output.emplace_back(decode_form_component(name), decode_form_component(value));
  }
  return output;
}

// The application/x-www-form-urlencoded serializer.
std::string serialize_form_urlencoded(const std::vector<QueryPair>& pairs) {
  std::string output;
  for (const auto& [name, value] : pairs) {
    // 2.4. If output is not the empty string, append "&" to output.
    if (!output.empty()) output.push_back('&');
    append_form_pair(output, name, value);
  }
  return output;
}

void append_query_pair(Url& url, std::string_view name, std::string_view value) {
  // The fragment lives apart from the query in the record, so it is left
  // as it is; the query gets "?" when absent, "&" when not empty, and
  // nothing when present but empty.
  std::string query = url.query().value_or(std::string());
  if (!query.empty()) query.push_back('&');
  append_form_pair(query, name, value);
  url.set_query(std::move(query));
}

}  // namespace web
