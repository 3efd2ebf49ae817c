// Puts window "main" back at its saved frame when that frame still lies on a
// connected monitor.
#pragma once

#include <cstdint>
#include <vector>

#include "monitor_rect.h"
#include "saved_frame.h"
#include "shell/app.h"

namespace velto_desk {

// Logical pixels below the saved frame's top edge: the point there, at the
// frame's horizontal centre, is in the title bar and must be on a monitor so
// the user can grab the window.
inline constexpr std::int64_t TITLE_PROBE_DEPTH = 16;

// TITLE_PROBE_DEPTH in a monitor's physical pixels; scales below 1 (and a
// scale that is not a number) count as 1.
std::int64_t probe_depth(double scale);

// The first monitor whose work area holds the frame's probe point.
const MonitorRect* probe_monitor(const SavedFrame& frame, const std::vector<MonitorRect>& monitors);

// The frame shrunk to the work area and moved to lie fully inside it.
SavedFrame fit_frame(const SavedFrame& frame, const MonitorRect& monitor);

// Sends the saved frame's commands (for a maximized entry, the frame before
// maximizing followed by maximize). False when there is nothing to
// restore; then no command has been sent.
bool restore_saved_frame(const shell::AppHandle& app, const shell::WindowHandle& window,
                         const std::vector<MonitorRect>& monitors);

}  // namespace velto_desk
