/*
 * Supplies the steps build_application strings together: the context built on a thread of its own,
 * the product name and the plugin list. Failing to get a context ends the process here, so callers
 * receive a usable one or do not continue.
 */
#include "startup.h"

#include <cstdlib>
#include <optional>

#include "shell/platform.h"
#include "shell/plugins/deep_link.h"
#include "shell/plugins/notification.h"
#include "shell/plugins/opener.h"
#include "shell/plugins/updater.h"
#include "shell/thread.h"

namespace velto_desk {

shell::Context build_context_on_thread(std::function<shell::Result<shell::Context>()> build) {
  auto joined = shell::run_on_thread_and_join<shell::Result<shell::Context>>(
      "app-context", CONTEXT_THREAD_STACK_SIZE, std::move(build));
  if (!joined) shell::panic("unable to create thread with 8MiB stack: " + joined.error().message);
  // The result is nested in three layers. The outer one fails when the thread cannot start,
  // handled above; an empty middle one means no build result came back, so the line has no reason
  // to print; the innermost carries the build's own error.
  if (!*joined || !**joined) {
    std::string reason = *joined ? ": " + (**joined).error().message : std::string();
    shell::print_diagnostic("failed to create the generated application context" + reason);
    std::exit(CONTEXT_FAILURE_EXIT_STATUS);
  }
  return std::move(***joined);
}

std::string product_name_of(const shell::Config& config) {
  return config.product_name.value_or("Velto Desk");
}

shell::WindowStateOptions window_state_options() {
  shell::WindowStateOptions options;
  options.filename = WINDOW_STATE_FILE;
  options.state_flags = static_cast<unsigned>(shell::WindowStateFlags::Size) |
                        static_cast<unsigned>(shell::WindowStateFlags::Position) |
                        static_cast<unsigned>(shell::WindowStateFlags::Maximized);
  options.skip_initial_state = {"main"};
  return options;
}

std::vector<std::unique_ptr<shell::Plugin>> program_plugins(bool dev) {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  // setup_app likewise starts no update loop in this variant.
  if (!dev) plugins.push_back(shell::updater_plugin());
  plugins.push_back(shell::deep_link_plugin());
  plugins.push_back(shell::opener_plugin());
  plugins.push_back(shell::window_state_plugin(window_state_options()));
  plugins.push_back(shell::notification_plugin());
  return plugins;
}

}  // namespace velto_desk
