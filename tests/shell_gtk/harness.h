// A real application over the GTK backend for end-to-end tests: the core,
// the GTK backend, and a host in between that records what the backend
// delivers, serves test pages on the local-content scheme and answers
// bridge calls the way each test wants.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/backend.h"

namespace gtk_test {

// The folder of the test pages.
std::string pages_dir();
std::string read_page_file(const std::string& name);

// One page script file of the pages folder.
shell::PageScript page_script(const std::string& file_name, shell::ScriptFrames frames);

struct BridgeCall {
  shell::BridgeRequest request;
  nlohmann::json message;  // the body, parsed
};

struct PageLoad {
  std::string label;
  shell::PageLoadEvent event;
};

// Everything the backend handed to the host, in order (UI thread only).
struct Observed {
  std::vector<std::vector<std::string>> ready;
  int reopened = 0;
  std::vector<std::vector<std::string>> opened;
  std::vector<int> exit_requests;
  std::vector<shell::WindowEvent> window_events;
  std::vector<BridgeCall> bridge_calls;
  std::vector<std::string> local_requests;
  std::vector<std::string> navigations;
  std::vector<std::string> new_windows;
  std::vector<PageLoad> page_loads;
  // Whether every call above came on the UI thread, as the backend promises.
  bool all_on_ui_thread = true;

  std::vector<nlohmann::json> messages() const;
  bool has_message(const std::string& key, const std::string& value) const;
  std::vector<shell::WindowEvent> events_of(shell::WindowEvent::Kind kind) const;
};

class TestApp {
 public:
  // identifier: the application id, unique per test. plugin_scripts are
  // added to every window the way a plugin's page scripts are.
  explicit TestApp(std::string identifier, std::vector<shell::PageScript> plugin_scripts = {});
  ~TestApp();
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  // --- set before run() ---
  // Runs once the loop is up (the core's setup hook).
  std::function<void(const shell::AppHandle&)> setup;
  std::function<void(const shell::WindowEvent&)> on_window_event;
  // Each bridge call after it is recorded; the default answers
  // {"ok": <the message>} at once.
  std::function<void(const BridgeCall&, shell::BridgeResponder)> on_bridge_call;
  // Decides navigations recorded in Observed::navigations (default: allow).
  std::function<bool(const web::Url&)> allow_navigation;
  // Called after anything was recorded; a test ends the run from here.
  std::function<void()> on_change;

  // Window options that record navigations, new windows and page loads.
  shell::WindowOptions window_options(std::string label, std::string url);

  // Runs the application until it exits or limit passes (exit code 124).
  int run(std::chrono::seconds limit = std::chrono::seconds(20));
  bool timed_out() const { return timed_out_; }

  // After delay, runs task once on the UI thread, unless the run has ended
  // by then: what a test schedules never reaches into a later test.
  void after(std::chrono::milliseconds delay, std::function<void()> task);

  shell::AppHandle handle() const;
  // The GTK backend under the core.
  shell::Backend& backend();
  void exit(int code = 0) const { handle().exit(code); }

  Observed seen;

  // Internal: called by the recording host.
  void changed();

 private:
  class Recorder;
  class Intercept;

  std::unique_ptr<Recorder> recorder_;
  shell::Backend* backend_ = nullptr;
  std::optional<shell::App> app_;
  bool timed_out_ = false;
  std::vector<guint> pending_;
};

// The GtkWindow of a window label, found among the application's windows.
GtkWindow* find_gtk_window(const std::string& title);

}  // namespace gtk_test
