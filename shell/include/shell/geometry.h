// Physical-pixel geometry shared by windows and monitors.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;  // the whole screen
  PhysicalSize size;
  PhysicalPosition work_area_position;  // what windows may use
  PhysicalSize work_area_size;
  double scale = 1.0;  // physical pixels per logical pixel
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// What the window system reports about one window right now.
struct WindowGeometry {
  PhysicalPosition outer_position;
  PhysicalSize inner_size;
  bool maximized = false;
  bool minimized = false;
  bool visible = false;
  bool decorated = true;
  bool resizable = true;
  bool fullscreen = false;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

}  // namespace shell
