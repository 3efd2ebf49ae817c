// The updater thread: one update job at once, then one every six hours.
#pragma once

#include "shell/app.h"

namespace velto_desk {

[[noreturn]] void update_check_loop(const shell::AppHandle& app);

}  // namespace velto_desk
