#include "default_frame.h"

#include <algorithm>

#include "pixel_math.h"

namespace velto_desk {

namespace {

struct Axis {
  std::uint32_t size = 0;
  std::int32_t position = 0;
};

Axis fit_axis(std::int32_t start, std::uint32_t extent, double desired, double floor,
              double scale) {
  const double e = static_cast<double>(extent);
  // The floor wins over the fill limit, but is itself capped by the extent.
  const double size =
      std::max(std::min(desired * scale, SCREEN_FILL_LIMIT * e), std::min(e, floor * scale));
  const double rounded = round_half_away(size);
  const double offset = round_half_away((e - rounded) * 0.5);
  return Axis{saturate_u32(rounded),
              saturate_i32(static_cast<std::int64_t>(start) + saturate_i32(offset))};
}

}  // namespace

Frame compute_default_frame(const MonitorRect& area) {
  // A scale that is zero, negative or not a number would give an empty
  // frame; such a monitor is treated as unscaled.
  const double scale = area.scale > 0.0 ? area.scale : 1.0;
  const Axis horizontal =
      fit_axis(area.x, area.width, DEFAULT_WINDOW_SIZE.width, MIN_WINDOW_SIZE.width, scale);
  const Axis vertical =
      fit_axis(area.y, area.height, DEFAULT_WINDOW_SIZE.height, MIN_WINDOW_SIZE.height, scale);
  return Frame{{horizontal.size, vertical.size}, {horizontal.position, vertical.position}};
}

void default_frame(const shell::WindowHandle& window, const MonitorRect& area) {
  const Frame frame = compute_default_frame(area);
  (void)window.send_window_command(shell::command::SetSize{frame.size});
  (void)window.send_window_command(shell::command::SetPosition{frame.position});
}

}  // namespace velto_desk
