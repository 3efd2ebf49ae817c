// Tells the page that an update waits: a page global and a window event.
#pragma once

#include <string>
#include <string_view>

#include "shell/app.h"

namespace velto_desk {

std::string announcement_script(std::string_view version);

// Evaluates the announcement in window "main" when an update waits;
// silently nothing otherwise. Any thread; the script runs on the UI thread.
void announce_pending_update(const shell::AppHandle& app);
// Page-load hook of window "main": announces after every finished load.
void on_main_page_loaded(const shell::AppHandle& app, const shell::WindowHandle& window,
                         const shell::PageLoadEvent& event);

}  // namespace velto_desk
