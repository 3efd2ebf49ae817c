/*
 * Reduces the platform's monitor records to work area and scale, copied unchanged, for the window
 * placement code.
 */
#include "monitor_rect.h"

namespace velto_desk {

MonitorRect monitor_rect(const shell::Monitor& monitor) {
  return MonitorRect{monitor.work_area_position.x, monitor.work_area_position.y,
                     monitor.work_area_size.width, monitor.work_area_size.height, monitor.scale};
}

std::vector<MonitorRect> monitor_rects(const shell::Result<std::vector<shell::Monitor>>& monitors) {
  std::vector<MonitorRect> rects;
  // With an empty list, restore_saved_frame returns false and moves nothing.
  if (!monitors) return rects;
  rects.reserve(monitors->size());
  for (const auto& monitor : *monitors) rects.push_back(monitor_rect(monitor));
  return rects;
}

}  // namespace velto_desk
