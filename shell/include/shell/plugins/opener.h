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

// Starts the handler for url and returns at once. Where the desktop is not
// recognised the handler runs the browser itself and ends only with it, so
// the wait for it (which reaps it) runs on a thread of its own and its
// outcome is dropped. Fails only when the handler could not be started.
Status open_in_system_browser_detached(std::string_view url);

}  // namespace shell
