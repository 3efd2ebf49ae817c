// The shell's core: owns the context, the backend, the plugins, the hooks and
// the managed state, and routes backend callbacks to them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/plugin.h"

namespace shell {

class AppCore : public BackendHost, public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(Context context, std::unique_ptr<Backend> backend,
          std::vector<std::unique_ptr<Plugin>> plugins, std::function<Status(App&)> setup_hook,
          std::function<void(const WindowEvent&)> window_hook);

  AppHandle handle() { return AppHandle(shared_from_this()); }
  const Context& context() const { return context_; }
  Backend& backend() { return *backend_; }
  StateRegistry& states() { return states_; }
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  Plugin* find_plugin(std::string_view name) const;

  // Sets up every plugin in registration order.
  Status setup_plugins();
  int run(std::function<void(const AppHandle&, const RunEvent&)> on_run_event);

  Result<WindowHandle> create_window(WindowOptions options);

  std::uint64_t listen_event(std::string name, EventListener listener);
  void unlisten_event(std::uint64_t id);
  void emit_event(const std::string& name, const std::string& payload);

  void post(std::function<void()> task);
  void request_exit(int exit_code);
  [[noreturn]] void restart();

  // BackendHost
  void on_ready(std::vector<std::string> launch_urls) override;
  void on_reopen() override;
  void on_open_urls(std::vector<std::string> urls) override;
  void on_window_event(const WindowEvent& event) override;
  void on_exit_requested(int exit_code) override;
  void on_bridge_request(BridgeRequest request, BridgeResponder respond) override;
  void on_display_lost() override;
  LocalResponse on_local_request(const std::string& uri) override;
  std::optional<AppHandle> app_handle() override { return handle(); }

 private:
  void dispatch_run_event(const RunEvent& event);
  // Starts the executable at the same path with the same arguments less the
  // deep-link addresses, after giving up the single-instance name. When it
  // cannot be started, the process ends at once with status 1.
  void relaunch();

  Context context_;
  std::unique_ptr<Backend> backend_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::function<Status(App&)> setup_hook_;
  std::function<void(const WindowEvent&)> window_hook_;
  std::function<void(const AppHandle&, const RunEvent&)> run_hook_;
  StateRegistry states_;

  std::mutex listeners_mutex_;
  std::uint64_t next_listener_id_ = 1;
  std::map<std::uint64_t, std::pair<std::string, EventListener>> listeners_;

  std::atomic<bool> restart_requested_{false};
  bool ready_ = false;  // UI thread only
};

}  // namespace shell
