// Plugins extend the shell: page scripts, bridge commands, window and run
// events.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.h"

namespace shell {

// One admitted bridge call, as a command handler receives it.
struct InvokeCall {
  std::string command_key;  // "plugin:opener|open_url"
  std::string plugin;       // "opener"
  std::string command;      // "open_url"
  nlohmann::json args;      // always an object
  std::string window_label;
  std::string webview_label;
  // Scope values of the admitting grants' command scopes followed by those
  // of the plugin's global scope.
  std::vector<nlohmann::json> scope_allow;
  std::vector<nlohmann::json> scope_deny;
};

// Success carries the JSON result; failure carries the text the page's
// promise is rejected with.
using InvokeReply = std::expected<nlohmann::json, std::string>;
// Called exactly once, from any thread.
using Responder = std::function<void(InvokeReply)>;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Called before the setup hook, with the plugin's member of the
  // configuration's plugin settings (nullptr when there is none).
  virtual Status setup(const AppHandle& app, const nlohmann::json* settings) {
    (void)app;
    (void)settings;
    return {};
  }
  // Scripts added to every web view after the window's own scripts.
  virtual std::vector<PageScript> page_scripts() const { return {}; }
  virtual void on_window_created(const WindowHandle& window) { (void)window; }
  virtual void on_window_event(const AppHandle& app, const WindowEvent& event) {
    (void)app;
    (void)event;
  }
  virtual void on_run_event(const AppHandle& app, const RunEvent& event) {
    (void)app;
    (void)event;
  }
  // The connection to the window system is gone and the process ends right
  // after this returns, without the Exit run event: whatever must outlive
  // the process is saved from what the plugin already knows. No window may
  // be asked anything. UI thread.
  virtual void on_display_lost(const AppHandle& app) { (void)app; }
  // Returns false when the plugin has no such command; otherwise it calls
  // respond exactly once, now or later.
  virtual bool invoke(const AppHandle& app, InvokeCall call, Responder respond) {
    (void)app;
    (void)call;
    (void)respond;
    return false;
  }
};

}  // namespace shell
