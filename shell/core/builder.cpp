/*
 * Collects plugins and hooks through chained setters, then build() moves them into a shared
 * AppCore and runs the plugins' setup. An App comes back only if each of these steps succeeds.
 */
#include <set>

#include "core/app_core.h"

namespace shell {

struct Builder::Parts {
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::function<Status(App&)> setup;
  std::function<void(const WindowEvent&)> window_hook;
  std::function<void(const WindowHandle&, const WindowEvent&)> window_handle_hook;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(std::function<Status(App&)> hook) {
  parts_->setup = std::move(hook);
  return *this;
}

// Kept apart from the hook of the other overload: setting one does not replace the other, but a
// second call to the same overload does replace the first.
Builder& Builder::on_window_event(std::function<void(const WindowEvent&)> hook) {
  parts_->window_hook = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(
    std::function<void(const WindowHandle&, const WindowEvent&)> hook) {
  parts_->window_handle_hook = std::move(hook);
  return *this;
}

Result<App> Builder::build(Context context) {
  return build(std::move(context), make_default_backend());
}

Result<App> Builder::build(Context context, std::unique_ptr<Backend> backend) {
  if (!backend) return fail("no window-system backend");
  std::set<std::string, std::less<>> names;
  for (const auto& plugin : parts_->plugins) {
    // Plugins are found and configured by name, so two with one name could not be told apart. This
    // check comes before anything is moved out of parts_.
    if (!names.emplace(plugin->name()).second) {
      return fail("plugin " + std::string(plugin->name()) + " is registered twice");
    }
  }
  auto window_hook = std::move(parts_->window_hook);
  // The window form needs the core's handle, which exists only once the core
  // does; a weak reference keeps the hook from owning its own core.
  auto core_slot = std::make_shared<std::weak_ptr<AppCore>>();
  if (parts_->window_handle_hook) {
    window_hook = [core_slot, first = std::move(window_hook),
                   hook = std::move(parts_->window_handle_hook)](const WindowEvent& event) {
      // The plain hook runs first, then the one that takes a window handle.
      if (first) first(event);
      if (auto core = core_slot->lock()) hook(WindowHandle(AppHandle(core), event.label), event);
    };
  }
  auto core =
      std::make_shared<AppCore>(std::move(context), std::move(backend), std::move(parts_->plugins),
                                std::move(parts_->setup), std::move(window_hook));
  *core_slot = core;
  // core_slot is filled by now, so window events raised during setup can already reach the handle
  // hook.
  if (auto status = core->setup_plugins(); !status) return std::unexpected(status.error());
  return App(core);
}

}  // namespace shell
