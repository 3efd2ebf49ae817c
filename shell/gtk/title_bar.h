// The title bar drawn over the page: no title text, the window buttons over
// the page's top-left corner.
#pragma once

#include <gtk/gtk.h>

#include "shell/window.h"

namespace shell::gtk {

// Drops the visible title bar while keeping client-side decorations, so the
// content covers the whole window and the window still has resize edges.
void hide_title_bar(GtkWindow* window);

// Puts close, minimize and maximize buttons on the overlay, inset logical
// pixels from its top-left corner. Returns the widget that holds them.
GtkWidget* add_window_buttons(GtkOverlay* overlay, LogicalSize inset);

}  // namespace shell::gtk
