/*
 * Implements the handles through which application code reaches the shared AppCore and its
 * backend. AppHandle and App forward to the core, while WindowHandle holds only an AppHandle and a
 * label and looks its window up by that label on each call. Window work belongs to the UI thread:
 * queries from another thread are posted there and waited for, commands and scripts are posted
 * without waiting. Every handle shares ownership of the core, so the core outlives the last of
 * them.
 */
#include <cstdlib>
#include <future>

#include "core/app_core.h"
#include "shell/platform.h"
#include "shell/process_end.h"

namespace shell {

namespace {

// The variable counts only when it is valid UTF-8, non-empty and absolute. With XDG_DATA_HOME set
// to the relative "data" and HOME to /home/u, the answer is /home/u/.local/share/ plus the
// identifier. The folder is only named here, not created.
Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback_under_home,
                                      const std::string& identifier) {
  if (auto value = read_env_utf8(variable);
      value && !value->empty() && std::filesystem::path(*value).is_absolute()) {
    return std::filesystem::path(*value) / identifier;
  }
  auto home = read_env_utf8("HOME");
  if (!home || home->empty()) return fail("unknown path: the home folder is not set");
  return std::filesystem::path(*home) / fallback_under_home / identifier;
}

// Runs a query on the UI thread and waits for its answer.
template <class T>
T on_ui(AppCore& core, std::function<T()> query) {
  // On the UI thread the query has to run directly: waiting here for a posted task would block the
  // very loop that must run it.
  if (core.backend().on_ui_thread()) return query();
  // Shared because std::function needs a copyable callable and std::promise can only be moved.
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  core.backend().post([promise, query = std::move(query)] { promise->set_value(query()); });
  return future.get();
}

}  // namespace

AppHandle::AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

// The answer holds for the moment of the check. The window may close later, and the handle then
// carries a label that finds nothing.
std::optional<WindowHandle> AppHandle::find_window(std::string_view label) const {
  std::string name(label);
  if (!core_->backend().has_window(name)) return std::nullopt;
  return WindowHandle(*this, std::move(name));
}

Result<WindowHandle> AppHandle::create_window(WindowOptions options) const {
  return core_->create_window(std::move(options));
}

StateRegistry& AppHandle::states() const { return core_->states(); }

Result<std::filesystem::path> AppHandle::application_data_dir() const {
  return xdg_dir("XDG_DATA_HOME", ".local/share", core_->context().config.identifier);
}

Result<std::filesystem::path> AppHandle::application_config_dir() const {
  return xdg_dir("XDG_CONFIG_HOME", ".config", core_->context().config.identifier);
}

const Context& AppHandle::context() const { return core_->context(); }

std::uint64_t AppHandle::listen_event(std::string name, EventListener listener) const {
  return core_->listen_event(std::move(name), std::move(listener));
}

void AppHandle::unlisten_event(std::uint64_t id) const { core_->unlisten_event(id); }

void AppHandle::emit_event(const std::string& name, const std::string& payload) const {
  core_->emit_event(name, payload);
}

void AppHandle::run_on_ui_thread(std::function<void()> task) const { core_->post(std::move(task)); }

void AppHandle::exit(int exit_code) const { core_->request_exit(exit_code); }

// AppCore::restart is [[noreturn]], so the caller's code after this call does not run.
void AppHandle::restart_application() const { core_->restart(); }

WindowHandle::WindowHandle(AppHandle app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

// Off the UI thread, success means only that the command was posted; its own status is dropped.
// The label and command are captured by copy, so the task does not depend on this handle.
Status WindowHandle::send_window_command(const WindowCommand& command) const {
  auto& core = app_.core();
  if (core.backend().on_ui_thread()) return core.backend().window_command(label_, command);
  core.backend().post([&backend = core.backend(), label = label_, command] {
    (void)backend.window_command(label, command);
  });
  return {};
}

// The whole Result travels through the promise, so a backend failure reaches the calling thread as
// a value. The caller blocks until the UI thread has answered.
Result<std::vector<Monitor>> WindowHandle::available_monitors() const {
  auto& backend = app_.core().backend();
  return on_ui<Result<std::vector<Monitor>>>(
      app_.core(), [&backend, label = label_] { return backend.available_monitors(label); });
}

Result<std::optional<Monitor>> WindowHandle::current_monitor() const {
  auto& backend = app_.core().backend();
  return on_ui<Result<std::optional<Monitor>>>(
      app_.core(), [&backend, label = label_] { return backend.current_monitor(label); });
}

Result<std::optional<Monitor>> WindowHandle::primary_monitor() const {
  auto& backend = app_.core().backend();
  return on_ui<Result<std::optional<Monitor>>>(
      app_.core(), [&backend, label = label_] { return backend.primary_monitor(label); });
}

Result<WindowGeometry> WindowHandle::geometry() const {
  auto& backend = app_.core().backend();
  return on_ui<Result<WindowGeometry>>(
      app_.core(), [&backend, label = label_] { return backend.window_geometry(label); });
}

Status WindowHandle::evaluate_script(std::string script) const {
  auto& core = app_.core();
  // Checked before posting, so an unknown label fails at once on any thread. A window that closes
  // between the check and the posted task goes unreported.
  if (!core.backend().has_window(label_)) return fail("window not found");
  if (core.backend().on_ui_thread()) return core.backend().evaluate_script(label_, script);
  core.backend().post([&backend = core.backend(), label = label_, script = std::move(script)] {
    (void)backend.evaluate_script(label, script);
  });
  return {};
}

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

AppHandle App::handle() const { return core_->handle(); }

// Does not return: end_process waits for held ExitGuards, flushes stdio and calls _exit, which
// skips static destructors and atexit handlers.
void App::run(std::function<void(const AppHandle&, const RunEvent&)> on_run_event) {
  int code = core_->run(std::move(on_run_event));
  // Detached threads (the updater, sign-in openers) may still run: the
  // process ends without tearing down what they use.
  end_process(code);
}

// Unlike run, this hands the exit code back, and the caller goes on to its normal teardown.
int App::run_return(std::function<void(const AppHandle&, const RunEvent&)> on_run_event) {
  return core_->run(std::move(on_run_event));
}

}  // namespace shell
