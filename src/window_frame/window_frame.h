// Gives window "main" its first frame, then shows and focuses it.
#pragma once

#include "shell/app.h"

namespace velto_desk {

void window_frame(const shell::AppHandle& app, const shell::WindowHandle& window);

}  // namespace velto_desk
