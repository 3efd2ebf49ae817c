// The command bridge as the core uses it: decision and dispatch of page
// calls, and the shell's own page scripts.
#pragma once

#include <vector>

#include "shell/backend.h"
#include "shell/window.h"

namespace shell {

class AppCore;

namespace bridge {

// Decides one call against the access-control table and dispatches it.
// respond is called exactly once, on the UI thread, with the JSON answer.
void handle_request(AppCore& core, BridgeRequest request, BridgeResponder respond);

// The command entry point and the drag-region handler, for every frame of
// every web view.
std::vector<PageScript> shell_page_scripts();

}  // namespace bridge
}  // namespace shell
