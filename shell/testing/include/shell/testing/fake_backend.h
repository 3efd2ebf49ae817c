// A window-system backend for tests: records what the shell asks of it and
// answers from values the test sets. No display needed.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/plugin.h"

namespace shell::testing {

class FakeBackend : public Backend {
 public:
  struct CreatedWindow {
    WindowOptions options;
    std::vector<PageScript> scripts;
  };
  struct Sent {
    std::string label;
    WindowCommand command;
  };

  // --- what tests set ---
  std::vector<std::string> launch_urls;
  Result<std::vector<Monitor>> monitors = std::vector<Monitor>{};
  Result<std::optional<Monitor>> current = std::optional<Monitor>{};
  Result<std::optional<Monitor>> primary = std::optional<Monitor>{};
  std::map<std::string, WindowGeometry> geometry;
  Status create_window_result = {};
  // run() returns at once without on_ready, as a second process does that
  // hands its launch to the running instance.
  bool hand_over = false;
  // Steps run, in order, after on_ready inside run(); each may drive the host.
  std::vector<std::function<void(BackendHost&)>> steps;

  // --- what tests read (guarded by mutex() when threads are involved) ---
  std::vector<CreatedWindow> created;
  std::vector<Sent> commands;
  std::vector<std::pair<std::string, std::string>> evaluated;  // label, script
  std::optional<int> exit_code;
  bool released_single_instance = false;
  BackendHost* host = nullptr;

  // Commands sent to one window, in order.
  std::vector<WindowCommand> commands_for(const std::string& label) const;
  // Runs tasks posted from other threads, on the calling thread.
  void drain();
  std::mutex& mutex() const { return mutex_; }

  // Backend
  int run(BackendHost& host, const Context& context) override;
  void exit(int code) override;
  void post(std::function<void()> task) override;
  bool on_ui_thread() const override;
  Status create_window(const WindowOptions& options,
                       const std::vector<PageScript>& scripts) override;
  bool has_window(const std::string& label) const override;
  Status window_command(const std::string& label, const WindowCommand& command) override;
  Result<std::vector<Monitor>> available_monitors(const std::string& label) override;
  Result<std::optional<Monitor>> current_monitor(const std::string& label) override;
  Result<std::optional<Monitor>> primary_monitor(const std::string& label) override;
  Result<WindowGeometry> window_geometry(const std::string& label) override;
  Status evaluate_script(const std::string& label, const std::string& script) override;
  void release_single_instance() override;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::thread::id ui_thread_ = std::this_thread::get_id();
};

// An application over a FakeBackend, built but not running.
struct FakeApp {
  FakeBackend* backend = nullptr;  // owned by the app
  App app;
  AppHandle handle() const { return app.handle(); }
};

// Builds an application with the given context and plugins over a fresh
// FakeBackend. The setup and window hooks are optional.
FakeApp make_fake_app(Context context = {}, std::vector<std::unique_ptr<Plugin>> plugins = {},
                      std::function<Status(App&)> setup = nullptr,
                      std::function<void(const WindowEvent&)> window_hook = nullptr);

}  // namespace shell::testing
