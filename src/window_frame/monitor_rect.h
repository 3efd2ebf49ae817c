// The part of a connected monitor that placement works with.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/error.h"
#include "shell/geometry.h"

namespace velto_desk {

// A monitor's work area in physical desktop pixels, and its scale factor.
struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
  friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

MonitorRect monitor_rect(const shell::Monitor& monitor);

// One rect per monitor in the order the platform lists them; a failed query
// counts as no monitors.
std::vector<MonitorRect> monitor_rects(const shell::Result<std::vector<shell::Monitor>>& monitors);

}  // namespace velto_desk
