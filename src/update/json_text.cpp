/*
 * Quotes a text through nlohmann's strict dump, which throws on invalid UTF-8, so failure yields
 * an empty literal.
 */
#include "json_text.h"

#include <nlohmann/json.hpp>

namespace velto_desk {

std::string json_string_literal(std::string_view text) {
  try {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return "\"\"";
  }
}

}  // namespace velto_desk
