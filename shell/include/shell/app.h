// The running application as the program sees it: the application handle
// (cloneable, usable from any thread), window handles, the builder and the
// event loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "shell/error.h"
#include "shell/state.h"
#include "shell/window.h"

namespace shell {

class AppCore;  // shell-internal
class Backend;
class Plugin;
class WindowHandle;

struct RunEvent {
  enum class Kind { Ready, Reopen, Opened, ExitRequested, Exit };
  Kind kind = Kind::Ready;
  int exit_code = 0;
  std::vector<std::string> urls;  // Opened: the addresses the system handed over
};

using EventListener = std::function<void(const std::string& payload)>;

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core);

  std::optional<WindowHandle> find_window(std::string_view label) const;
  // The window builder: creates the window and its web view and starts
  // loading. Fails when the label is taken. UI thread only.
  Result<WindowHandle> create_window(WindowOptions options) const;

  template <class T>
  bool register_state(std::shared_ptr<T> value) const {
    return states().register_state(std::move(value));
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return states().try_state<T>();
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return states().state<T>();
  }
  StateRegistry& states() const;

  // $XDG_DATA_HOME / $XDG_CONFIG_HOME (or their defaults under $HOME)
  // followed by the application identifier.
  Result<std::filesystem::path> application_data_dir() const;
  Result<std::filesystem::path> application_config_dir() const;

  const Context& context() const;

  // Application events: listeners run on the UI thread.
  std::uint64_t listen_event(std::string name, EventListener listener) const;
  void unlisten_event(std::uint64_t id) const;
  void emit_event(const std::string& name, const std::string& payload) const;

  // Runs task on the UI thread (at once when called there).
  void run_on_ui_thread(std::function<void()> task) const;

  // Asks the event loop to end with exit_code; ExitRequested and Exit run
  // events follow, and the process exits with that code.
  void exit(int exit_code) const;
  // Ends the event loop with 2147483647, then starts the executable at the
  // same path with the same arguments and exits with status 0.
  [[noreturn]] void restart_application() const;

  AppCore& core() const { return *core_; }

 private:
  std::shared_ptr<AppCore> core_;
};

class WindowHandle {
 public:
  WindowHandle(AppHandle app, std::string label);

  const std::string& label() const { return label_; }
  const AppHandle& app() const { return app_; }

  // Any thread. Off the UI thread commands are queued and report success.
  Status send_window_command(const WindowCommand& command) const;
  Result<std::vector<Monitor>> available_monitors() const;
  Result<std::optional<Monitor>> current_monitor() const;
  Result<std::optional<Monitor>> primary_monitor() const;
  Result<WindowGeometry> geometry() const;
  // Queued to the UI thread, where the web view runs it.
  Status evaluate_script(std::string script) const;

 private:
  AppHandle app_;
  std::string label_;
};

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core);
  AppHandle handle() const;
  // Runs the event loop on the calling (main) thread; ends the process.
  [[noreturn]] void run(std::function<void(const AppHandle&, const RunEvent&)> on_run_event);
  // As run, but returns the exit code instead of ending the process (tests).
  int run_return(std::function<void(const AppHandle&, const RunEvent&)> on_run_event);

 private:
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  // Plugins are set up in registration order; names must differ.
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  // Called once on the UI thread when the event loop has started. An error
  // ends the process with "Failed to setup app: <error>".
  Builder& setup(std::function<Status(App&)> hook);
  Builder& on_window_event(std::function<void(const WindowEvent&)> hook);
  // The same hook, also given the window that raised the event. When both
  // forms are set, the one above runs first.
  Builder& on_window_event(std::function<void(const WindowHandle&, const WindowEvent&)> hook);

  // Builds with the default backend linked into the program (GTK).
  Result<App> build(Context context);
  Result<App> build(Context context, std::unique_ptr<Backend> backend);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace shell
