// Placeholder until the bridge lands: refuses every call.
#include "bridge/bridge.h"

#include <nlohmann/json.hpp>

namespace shell::bridge {

void handle_request(AppCore&, BridgeRequest, BridgeResponder respond) {
  respond(nlohmann::json{{"error", "bridge unavailable"}}.dump());
}

std::vector<PageScript> shell_page_scripts() { return {}; }

LocalResponse serve_local(const Context&, const std::string&) { return {404, "text/plain", ""}; }

}  // namespace shell::bridge
