// The application-wide hooks: a close request hides the window instead of
// closing it, and reopening the application (a second launch without a
// sign-in address) shows window "main" again.
#pragma once

#include "shell/app.h"

namespace velto_desk {

void on_window_event(const shell::WindowHandle& window, const shell::WindowEvent& event);
void on_run_event(const shell::AppHandle& app, const shell::RunEvent& event);

}  // namespace velto_desk
