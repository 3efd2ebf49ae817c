// The command bridge as the core uses it: decision and dispatch of page
// calls, the shell's own page scripts and the local-content scheme.
#pragma once

#include <string>
#include <vector>

#include "shell/backend.h"
#include "shell/window.h"

namespace shell {

class AppCore;

namespace bridge {

// Decides one call against the access-control table and dispatches it;
// respond is called exactly once.
void handle_request(AppCore& core, BridgeRequest request, BridgeResponder respond);

// The command entry point and the drag-region handler, for every web view.
std::vector<PageScript> shell_page_scripts();

// Serves a request of the local-content scheme from the embedded pages.
LocalResponse serve_local(const Context& context, const std::string& uri);

}  // namespace bridge
}  // namespace shell
