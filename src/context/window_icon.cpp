/*
 * Copies the embedded icon bytes into a new vector that the caller owns.
 */
#include "window_icon.h"

#include "window_icon_rgba.h"

namespace velto_desk {

std::vector<std::uint8_t> default_window_icon_rgba() {
  return {velto_embedded::window_icon_rgba,
          velto_embedded::window_icon_rgba + velto_embedded::window_icon_rgba_size};
}

}  // namespace velto_desk
