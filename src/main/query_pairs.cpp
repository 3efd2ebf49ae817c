/*
 * Hands a URL's raw query to the form decoder, treating a missing query as no pairs.
 */
#include "query_pairs.h"

namespace velto_desk {

std::vector<web::QueryPair> query_pairs(const web::Url& url) {
  const auto& query = url.query();
  if (!query) return {};
  return web::parse_form_urlencoded(*query);
}

std::string take_query_value(const web::QueryPair& pair) { return pair.second; }

}  // namespace velto_desk
