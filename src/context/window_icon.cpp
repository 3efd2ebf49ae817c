#include "window_icon.h"

namespace velto_desk {

std::vector<std::uint8_t> default_window_icon_rgba() { return {}; }

}  // namespace velto_desk
