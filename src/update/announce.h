// Tells the page that an update waits.
#pragma once

#include "shell/app.h"

namespace velto_desk {

void announce_pending_update(const shell::AppHandle& app);
// Page-load hook of window "main".
void on_main_page_loaded(const shell::AppHandle& app, const shell::WindowHandle& window,
                         const shell::PageLoadEvent& event);

}  // namespace velto_desk
