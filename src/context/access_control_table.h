// The access-control table granted to window "main": the 23 commands the
// console page may call, from the local content and the two console origins.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "shell/acl.h"
#include "shell/error.h"
#include "web/url_pattern.h"

namespace velto_desk {

// The granted command keys, in the table's (byte) order.
inline constexpr std::array<std::string_view, 23> GRANTED_COMMANDS = {
    "plugin:app|version",
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels",
    "plugin:notification|notify",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|remove_listener",
    "plugin:notification|request_permission",
    "plugin:notification|show",
    "plugin:opener|open_url",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|set_badge_count",
    "plugin:window|start_dragging",
    "plugin:window|toggle_maximize",
};

// The only window the table grants anything to.
inline constexpr std::string_view GRANTED_WINDOW = "main";

// The URL schemes the opener may hand to the system, as glob patterns over
// the whole URL.
inline constexpr std::array<std::string_view, 4> OPENER_URL_SCOPE = {"mailto:*", "tel:*",
                                                                     "http://*", "https://*"};

// A console address's origin followed by "/*"; fails when the address is
// not a URL.
shell::Result<std::string> console_origin_pattern(std::string_view console_url);

// Parses a constructor-string URL pattern with the table's completions: an
// absent or empty search or hash becomes "*", an absent, empty or "/" path
// becomes "*", and a pattern that names a host but no port gets the empty
// port (the scheme's default port only).
shell::Result<web::UrlPattern> parse_origin_pattern(std::string_view source);

// The table for the built-in console addresses.
shell::Result<std::shared_ptr<const shell::AccessControlTable>> build_access_control_table();
// The same table over the given remote pattern texts, development console
// first. Fails when a pattern does not parse.
shell::Result<std::shared_ptr<const shell::AccessControlTable>> build_access_control_table(
    std::string_view development_pattern, std::string_view production_pattern);

}  // namespace velto_desk
