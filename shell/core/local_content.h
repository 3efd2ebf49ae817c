// Serves the application's embedded pages on the local-content scheme.
#pragma once

#include <string>

#include "shell/backend.h"
#include "shell/context.h"

namespace shell {

// Every path finds a page: the path, then path + ".html", then
// path + "/index.html", then "index.html".
LocalResponse serve_local_content(const PageProvider* pages, const std::string& uri);

}  // namespace shell
