// Start-up: the application context, the variant, the platform plugins in
// their fixed order and the hooks, up to the built application.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "hooks.h"
#include "setup_app.h"
#include "shell/app.h"
#include "shell/plugin.h"
#include "shell/plugins/window_state.h"

namespace velto_desk {

inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8 * 1024 * 1024;
inline constexpr int CONTEXT_FAILURE_EXIT_STATUS = 101;
inline constexpr const char* WINDOW_STATE_FILE = "window-state-v2.json";
// The window class the desktop entry names (StartupWMClass).
inline constexpr const char* PROGRAM_NAME = "velto-desk";

// Builds the context on its own thread with an 8 MiB stack and joins it at
// once. A thread that cannot start is fatal; a failed build prints one line
// and ends the process with status 101.
shell::Context build_context_on_thread(std::function<shell::Result<shell::Context>()> build);

// The configured product name, or "Velto Desk" when there is none.
std::string product_name_of(const shell::Config& config);

// Size, position and maximized state only; window "main" is placed by the
// program, not restored by the plugin.
shell::WindowStateOptions window_state_options();

// In registration order: updater (production only), deep links, opener,
// window state, notifications.
std::vector<std::unique_ptr<shell::Plugin>> program_plugins(bool dev);

// Everything between the built context and the built application, in
// order: the variant flag, the product name, the plugins, the setup hook,
// the window-event hook, the build. Builder is shell::Builder or a stand-in
// with its plugin, setup, on_window_event and build(Context) calls.
template <class Builder>
auto build_application(shell::Context context, Builder& builder) {
  set_dev_variant_from_identifier(context.config.identifier);
  std::string product_name = product_name_of(context.config);
  for (auto& plugin : program_plugins(dev_variant())) builder.plugin(std::move(plugin));
  builder.setup([product_name = std::move(product_name)](shell::App& app) {
    return setup_app(app, product_name);
  });
  builder.on_window_event(
      std::function<void(const shell::WindowHandle&, const shell::WindowEvent&)>(on_window_event));
  return builder.build(std::move(context));
}

}  // namespace velto_desk
