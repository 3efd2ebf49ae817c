#include "restore_saved_frame.h"

#include <algorithm>
#include <cmath>

namespace velto_desk {

namespace {

bool holds_horizontally(const MonitorRect& monitor, std::int64_t x) {
  return monitor.x <= x && x < static_cast<std::int64_t>(monitor.x) + monitor.width;
}

bool holds_vertically(const MonitorRect& monitor, std::int64_t y) {
  return monitor.y <= y && y < static_cast<std::int64_t>(monitor.y) + monitor.height;
}

}  // namespace

std::int64_t probe_depth(double scale) {
  const double factor = std::isnan(scale) ? 1.0 : std::max(scale, 1.0);
  const double depth = std::trunc(static_cast<double>(TITLE_PROBE_DEPTH) * factor);
  // Any depth past 2^40 puts the point below every 32-bit work area already;
  // the cap keeps the conversion and the sum below defined.
  constexpr double LIMIT = 1099511627776.0;
  return depth >= LIMIT ? static_cast<std::int64_t>(LIMIT) : static_cast<std::int64_t>(depth);
}

const MonitorRect* probe_monitor(const SavedFrame& frame,
                                 const std::vector<MonitorRect>& monitors) {
  const std::int64_t px = static_cast<std::int64_t>(frame.x) + frame.width / 2;
  for (const auto& monitor : monitors) {
    const std::int64_t py = static_cast<std::int64_t>(frame.y) + probe_depth(monitor.scale);
    if (holds_horizontally(monitor, px) && holds_vertically(monitor, py)) return &monitor;
  }
  return nullptr;
}

SavedFrame fit_frame(const SavedFrame& frame, const MonitorRect& monitor) {
  const std::uint32_t w = std::min(frame.width, monitor.width);
  const std::uint32_t h = std::min(frame.height, monitor.height);
  // w <= width and h <= height, so neither range is empty; the result lies
  // between x and the monitor's edge, both 32-bit values.
  const std::int64_t cx = std::clamp<std::int64_t>(
      frame.x, monitor.x, static_cast<std::int64_t>(monitor.x) + (monitor.width - w));
  const std::int64_t cy = std::clamp<std::int64_t>(
      frame.y, monitor.y, static_cast<std::int64_t>(monitor.y) + (monitor.height - h));
  return SavedFrame{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), w, h,
                    frame.maximized};
}

bool restore_saved_frame(const shell::AppHandle& app, const shell::WindowHandle& window,
                         const std::vector<MonitorRect>& monitors) {
  const auto saved = read_saved_frame(app);
  if (!saved || monitors.empty()) return false;
  const MonitorRect* monitor = probe_monitor(*saved, monitors);
  if (monitor == nullptr) return false;
  const SavedFrame fitted = fit_frame(*saved, *monitor);

  // A maximized entry holds the frame from before maximizing: it goes under
  // the maximized window, so leaving the maximized state comes back to it
  // and the next write still has it.
  (void)window.send_window_command(shell::command::SetSize{{fitted.width, fitted.height}});
  (void)window.send_window_command(shell::command::SetPosition{{fitted.x, fitted.y}});
  if (fitted.maximized) (void)window.send_window_command(shell::command::Maximize{});
  return true;
}

}  // namespace velto_desk
