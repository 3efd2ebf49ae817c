// GTK 3 works in logical pixels; the shell speaks physical ones. A logical
// length times the scale factor is the physical length.
#pragma once

#include <gtk/gtk.h>

#include <cmath>
#include <cstdint>

namespace shell::gtk {

inline int window_scale(GtkWindow* window) {
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  return scale > 0 ? scale : 1;
}

inline std::int32_t to_physical(int logical, int scale) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(logical) * scale);
}

// Rounded to the nearest logical pixel, halves away from zero.
inline int to_logical(std::int64_t physical, int scale) {
  return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

}  // namespace shell::gtk
