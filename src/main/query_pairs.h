// Query pairs of a parsed URL, read with the application/x-www-form-urlencoded
// parser, as the navigation policy and the sign-in deep links read them.
#pragma once

#include <string>
#include <vector>

#include "web/url.h"

namespace velto_desk {

// The decoded pairs of the URL's query, in order; none without a query.
std::vector<web::QueryPair> query_pairs(const web::Url& url);

// An owned copy of the pair's value; the name is dropped.
std::string take_query_value(const web::QueryPair& pair);

}  // namespace velto_desk
