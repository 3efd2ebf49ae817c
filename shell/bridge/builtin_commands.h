// The shell's own command groups, "app" and "window", answered without a
// plugin.
#pragma once

#include <string_view>

#include "shell/plugin.h"

namespace shell {

class AppCore;

namespace bridge {

bool is_builtin_group(std::string_view plugin);

// Like Plugin::invoke: false when the group has no such command, otherwise
// respond is called exactly once. The window commands act on the window
// the call came from.
bool invoke_builtin(AppCore& core, InvokeCall call, Responder respond);

}  // namespace bridge
}  // namespace shell
