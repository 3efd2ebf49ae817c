// The install thread's body: installs the waiting update and restarts.
#pragma once

#include <string>

#include "shell/app.h"

namespace velto_desk {

// Ends at once when no update waits. return_path is already sanitised.
void install_pending_update(const shell::AppHandle& app, std::string return_path);

}  // namespace velto_desk
