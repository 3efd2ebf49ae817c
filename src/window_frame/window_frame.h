// Gives window "main" its first frame, then shows and focuses it.
#pragma once

#include "shell/app.h"

namespace velto_desk {

// Restores the frame saved at the end of the previous run when it still lies
// on a connected monitor, else centres a default frame on the window's
// monitor; then shows the window and gives it the focus. Runs on the UI
// thread while the window is still hidden.
void window_frame(const shell::AppHandle& app, const shell::WindowHandle& window);

}  // namespace velto_desk
