// The opener plugin: opens addresses with the desktop's default handler.
#pragma once

#include <memory>
#include <string_view>

#include "shell/plugin.h"

namespace shell {

std::unique_ptr<Plugin> opener_plugin();

// Hands url to the desktop's default handler and waits for the handler
// command to exit.
Status open_in_system_browser(std::string_view url);

}  // namespace shell
