// Window "main": the application's only window, showing the console.
#pragma once

#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/window.h"

namespace velto_desk {

inline constexpr const char* MAIN_WINDOW_LABEL = "main";
inline constexpr shell::LogicalSize DEFAULT_WINDOW_SIZE{1280, 820};
inline constexpr shell::LogicalSize MIN_WINDOW_SIZE{960, 640};
inline constexpr shell::LogicalSize WINDOW_BUTTON_INSET{18, 18};
// A fixed text: its last token does not follow the package version.
inline constexpr std::string_view USER_AGENT =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.0 Safari/605.1.15 VeltoDesk/0.2.0";

// Every creation option of window "main": created hidden and centred, the
// content under a transparent title bar, with the injected page script and
// the navigation, new-window and page-load hooks.
shell::WindowOptions main_window_options(const shell::AppHandle& app, std::string url,
                                         std::string title, bool dev);

}  // namespace velto_desk
