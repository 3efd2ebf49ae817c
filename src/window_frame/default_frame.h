// The frame window "main" gets when no saved frame fits: centred on a work
// area at the default size, scaled for the monitor.
#pragma once

#include "monitor_rect.h"
#include "shell/app.h"
#include "shell/geometry.h"
#include "shell/window.h"

namespace velto_desk {

// Logical pixels, scaled by the monitor's scale factor.
inline constexpr shell::LogicalSize DEFAULT_WINDOW_SIZE{1280, 820};
inline constexpr shell::LogicalSize MIN_WINDOW_SIZE{960, 640};
// The default frame takes at most this share of the work area on each axis,
// unless MIN_WINDOW_SIZE needs more (it never exceeds the work area).
inline constexpr double SCREEN_FILL_LIMIT = 0.85;

struct Frame {
  shell::PhysicalSize size;          // inner size
  shell::PhysicalPosition position;  // outer position
  friend bool operator==(const Frame&, const Frame&) = default;
};

Frame compute_default_frame(const MonitorRect& area);

// Sends the default frame's size, then its position.
void default_frame(const shell::WindowHandle& window, const MonitorRect& area);

}  // namespace velto_desk
