// The contract between the shell's core and a window-system backend (the
// GTK/WebKitGTK one, or the test double). Program code never includes this.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/context.h"
#include "shell/error.h"
#include "shell/geometry.h"
#include "shell/window.h"

namespace shell {

// A bridge call as it arrives from a page, before any decision.
struct BridgeRequest {
  std::string body;    // the page's JSON text: {"cmd": "...", "args": {...}}
  std::string origin;  // Origin of the calling frame, as the engine reports it
  std::string window_label;
  std::string webview_label;
};

// The JSON text that answers a bridge call: {"ok": value} or {"error": text}.
using BridgeResponder = std::function<void(std::string response_body)>;

struct LocalResponse {
  int status = 200;
  std::string mime_type;
  std::string body;
};

// Scheme names registered on the web context.
inline constexpr const char* BRIDGE_SCHEME = "velto-ipc";
inline constexpr const char* LOCAL_CONTENT_SCHEME = "velto-local";
inline constexpr const char* LOCAL_CONTENT_ORIGIN = "velto-local://localhost";

// What a backend calls back into; implemented by the shell's core. Every
// call arrives on the UI thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // The event loop has started; launch_urls are the addresses the process
  // was started with.
  virtual void on_ready(std::vector<std::string> launch_urls) = 0;
  // The user activated the running application again (a second launch
  // without addresses).
  virtual void on_reopen() = 0;
  // The system handed the running application addresses of its scheme.
  virtual void on_open_urls(std::vector<std::string> urls) = 0;
  virtual void on_window_event(const WindowEvent& event) = 0;
  // The event loop was asked to end; a backend ends it afterwards.
  virtual void on_exit_requested(int exit_code) = 0;
  virtual void on_bridge_request(BridgeRequest request, BridgeResponder respond) = 0;
  // The window system's connection was lost; the backend ends the process
  // once this returns.
  virtual void on_display_lost() {}
  virtual LocalResponse on_local_request(const std::string& uri) = 0;
  // The handle that window hooks (page load) are given; a host that is not
  // the shell's core may have none.
  virtual std::optional<AppHandle> app_handle() { return std::nullopt; }
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the event loop on the calling thread until exit(); returns the
  // exit code.
  virtual int run(BackendHost& host, const Context& context) = 0;
  virtual void exit(int exit_code) = 0;
  // Any thread: runs task on the UI thread.
  virtual void post(std::function<void()> task) = 0;
  virtual bool on_ui_thread() const = 0;

  // UI thread only. scripts: the window's own initialization scripts followed
  // by the shell's and the plugins' page scripts.
  virtual Status create_window(const WindowOptions& options,
                               const std::vector<PageScript>& scripts) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual Status window_command(const std::string& label, const WindowCommand& command) = 0;
  virtual Result<std::vector<Monitor>> available_monitors(const std::string& label) = 0;
  virtual Result<std::optional<Monitor>> current_monitor(const std::string& label) = 0;
  virtual Result<std::optional<Monitor>> primary_monitor(const std::string& label) = 0;
  virtual Result<WindowGeometry> window_geometry(const std::string& label) = 0;
  virtual Status evaluate_script(const std::string& label, const std::string& script) = 0;

  // Called after run() returned and before a restart starts the new
  // process: give up the single-instance name so the new process owns it.
  virtual void release_single_instance() = 0;
};

// Defined by the backend library linked into the executable (the GTK one in
// the application, the test double in tests).
std::unique_ptr<Backend> make_default_backend();

}  // namespace shell
