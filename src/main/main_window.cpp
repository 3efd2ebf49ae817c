/*
 * Gathers the settings of the main window into one options value, which setup_app uses to create
 * the window. What the page does comes back through three hooks: navigations and new windows go to
 * the navigation policy, page loads to the update announcement.
 */
#include "main_window.h"

#include "announce.h"
#include "injected_script.h"
#include "navigation.h"

namespace velto_desk {

shell::WindowOptions main_window_options(const shell::AppHandle& app, std::string url,
                                         std::string title, bool dev) {
  shell::WindowOptions options;
  options.label = MAIN_WINDOW_LABEL;
  options.url = std::move(url);
  options.title = std::move(title);
  options.inner_size = DEFAULT_WINDOW_SIZE;
  options.min_inner_size = MIN_WINDOW_SIZE;
  options.visible = false;
  options.maximized = false;
  options.fullscreen = false;
  options.center = true;
  options.title_bar_overlay = true;
  options.hidden_title = true;
  options.window_button_inset = WINDOW_BUTTON_INSET;
  options.transparent = true;
  options.user_agent = std::string(USER_AGENT);
  options.initialization_scripts = {injected_script_for_variant(dev)};
  options.shell_drag_drop_handler = false;
  options.zoom_hotkeys = true;
  // The hooks hold app by value because they are called after this function has returned and its
  // reference parameter is gone.
  options.on_navigation = [app](const web::Url& target) {
    return on_navigation_request(app, target);
  };
  options.on_new_window = on_new_window_request;
  options.on_page_load = [app](const shell::WindowHandle& window,
                               const shell::PageLoadEvent& event) {
    on_main_page_loaded(app, window, event);
  };
  return options;
}

}  // namespace velto_desk
