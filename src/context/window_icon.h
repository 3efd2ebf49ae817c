// The default window icon: icons/32x32.png decoded at build time.
#pragma once

#include <cstdint>
#include <vector>

namespace velto_desk {

inline constexpr std::uint32_t WINDOW_ICON_SIZE = 32;

// 32 x 32 RGBA pixels, rows from the top (4096 bytes); empty until the icon lands.
std::vector<std::uint8_t> default_window_icon_rgba();

}  // namespace velto_desk
