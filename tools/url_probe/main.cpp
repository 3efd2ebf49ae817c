// url_probe: one JSON object per input line, {"input": "..."} with an
// optional "base", answered by one compact JSON object per line: the URL's
// components, or {"failure":true}.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "web/url.h"

namespace {

nlohmann::ordered_json describe(const web::Url& url) {
  return {
      {"href", url.href()},         {"origin", url.origin()},     {"protocol", url.protocol()},
      {"username", url.username()}, {"password", url.password()}, {"host", url.host()},
      {"hostname", url.hostname()}, {"port", url.port()},         {"pathname", url.pathname()},
      {"search", url.search()},     {"hash", url.hash()},
  };
}

nlohmann::ordered_json answer(const std::string& line) {
  const nlohmann::ordered_json failure = {{"failure", true}};
  const auto request = nlohmann::json::parse(line, nullptr, false);
  if (!request.is_object() || !request.contains("input") || !request["input"].is_string()) {
    return failure;
  }
  const auto& input = request["input"].get_ref<const std::string&>();
  std::expected<web::Url, web::UrlError> url;
  if (request.contains("base") && request["base"].is_string()) {
    url = web::Url::parse(input, request["base"].get_ref<const std::string&>());
  } else {
    url = web::Url::parse(input);
  }
  return url ? describe(*url) : failure;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    // Text that is not valid UTF-8 is replaced rather than thrown about.
    std::cout << answer(line).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
  }
  return 0;
}
