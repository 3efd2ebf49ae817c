// Answers to URI-scheme requests.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

namespace shell::gtk {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// UI thread. Ends the request with a complete response.
void finish_with_body(WebKitURISchemeRequest* request, unsigned status,
                      const std::string& content_type, const std::string& body,
                      const HeaderList& headers = {});
// UI thread. Ends the request as a failed load (the page's fetch rejects).
void finish_with_error(WebKitURISchemeRequest* request, const std::string& message);

}  // namespace shell::gtk
