#include "gtk/title_bar.h"

#include <cmath>

#include "gtk/gobject_ptr.h"

namespace shell::gtk {

namespace {

constexpr const char* BUTTONS_CLASS = "velto-window-buttons";
// Only the buttons are drawn: no bar behind them and no padding around them,
// so the inset is where the first button begins.
constexpr const char* BUTTONS_CSS =
    "headerbar.velto-window-buttons { background: none; border: none; box-shadow: none;"
    " min-height: 0; padding: 0; margin: 0; }";

}  // namespace

void hide_title_bar(GtkWindow* window) {
  // A title bar widget that is never shown: GTK draws the decorations itself
  // (with resize edges) but reserves no room for a title bar.
  GtkWidget* empty = gtk_event_box_new();
  gtk_widget_set_no_show_all(empty, TRUE);
  gtk_window_set_titlebar(window, empty);
}

GtkWidget* add_window_buttons(GtkOverlay* overlay, LogicalSize inset) {
  // A header bar outside the title bar slot still drives its window: its
  // buttons close, minimize and maximize the toplevel they are in, and
  // follow its state.
  GtkWidget* bar = gtk_header_bar_new();
  GtkHeaderBar* header = GTK_HEADER_BAR(bar);
  gtk_header_bar_set_show_close_button(header, TRUE);
  gtk_header_bar_set_decoration_layout(header, "close,minimize,maximize:");
  gtk_header_bar_set_has_subtitle(header, FALSE);

  auto css = adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), BUTTONS_CSS, -1, nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(bar);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(style, BUTTONS_CLASS);

  gtk_widget_set_halign(bar, GTK_ALIGN_START);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_widget_set_margin_start(bar, static_cast<gint>(std::lround(inset.width)));
  gtk_widget_set_margin_top(bar, static_cast<gint>(std::lround(inset.height)));
  gtk_overlay_add_overlay(overlay, bar);
  gtk_widget_show(bar);
  return bar;
}

}  // namespace shell::gtk
