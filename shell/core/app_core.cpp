/*
 * Sits between the backend, which runs the loop and reports what happens, and the plugins and
 * hooks that react to it. Backend callbacks mostly become run events, which reach the plugins in
 * their stored order and then the application's hook. The ready_ flag, set by on_ready(), decides
 * whether this process has end-of-run work at all. Event listeners are the state guarded by a
 * mutex here, and their calls are moved to the UI thread. A restart passes through the same Exit
 * event before the new process is started.
 */
#include "core/app_core.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bridge/bridge.h"
#include "core/local_content.h"
#include "plugins/deep_link/deep_link_schemes.h"
#include "shell/platform.h"
#include "shell/process_end.h"
#include "web/url.h"

// POSIX leaves this declaration to the program. relaunch() passes it on so that the new process
// inherits the environment.
extern char** environ;

namespace shell {

AppCore::AppCore(Context context, std::unique_ptr<Backend> backend,
                 std::vector<std::unique_ptr<Plugin>> plugins,
                 std::function<Status(App&)> setup_hook,
                 std::function<void(const WindowEvent&)> window_hook)
    : context_(std::move(context)),
      backend_(std::move(backend)),
      plugins_(std::move(plugins)),
      setup_hook_(std::move(setup_hook)),
      window_hook_(std::move(window_hook)) {}

// Returns a borrowed pointer, still owned by plugins_, or nullptr when no name matches. With
// duplicate names the first plugin wins.
Plugin* AppCore::find_plugin(std::string_view name) const {
  for (const auto& plugin : plugins_) {
    if (plugin->name() == name) return plugin.get();
  }
  return nullptr;
}

// Stops at the first plugin that fails. Those set up before it are not undone.
Status AppCore::setup_plugins() {
  auto app = handle();
  for (const auto& plugin : plugins_) {
    // Stays null when the configuration has no entry for the plugin, so a plugin can tell a
    // missing entry from an empty one.
    const nlohmann::json* settings = nullptr;
    auto it = context_.config.plugins.find(std::string(plugin->name()));
    if (it != context_.config.plugins.end()) settings = &it->second;
    if (auto status = plugin->setup(app, settings); !status) {
      return fail("plugin " + std::string(plugin->name()) +
                  " failed to set up: " + status.error().message);
    }
  }
  return {};
}

int AppCore::run(std::function<void(const AppHandle&, const RunEvent&)> on_run_event) {
  // Stored before the loop starts, because events dispatched while the backend runs already go
  // through it.
  run_hook_ = std::move(on_run_event);
  int code = backend_->run(*this, context_);
  // A process that handed its launch to the running instance never became
  // the application: it has no end-of-run steps (the window-state file
  // belongs to the running one).
  if (!ready_) return code;
  dispatch_run_event(RunEvent{RunEvent::Kind::Exit, code, {}});
  // Reached when restart() was called off the UI thread. The result is 0, so the exit code
  // restart() gave the backend does not become the process's own.
  if (restart_requested_) {
    relaunch();
    return 0;
  }
  return code;
}

namespace {

// The deep-link plugin's schemes; none when it declares none.
std::vector<std::string> deep_link_schemes(const Context& context) {
  auto it = context.config.plugins.find("deep-link");
  if (it == context.config.plugins.end()) return {};
  auto schemes = read_deep_link_schemes(&it->second);
  // A failed read and an absent list both end as an empty vector, and relaunch() then keeps all
  // arguments.
  return schemes && *schemes ? std::move(**schemes) : std::vector<std::string>{};
}

}  // namespace

void AppCore::relaunch() {
  // Released before the spawn, so that the new process does not find this one still registered and
  // hand its launch back to it.
  backend_->release_single_instance();
  const auto& args = process_arguments();
  std::string exe = current_executable().string();
  // This instance has acted on the deep-link addresses it was started with;
  // the new one must not act on them again (a sign-in code is good once),
  // and the resume record decides where it opens.
  auto schemes = deep_link_schemes(context_);
  std::vector<std::string> rest;
  // Starts at 1 because the executable's path takes the place of argument 0.
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto url = web::Url::parse(args[i]);
    if (url && std::ranges::find(schemes, url->scheme()) != schemes.end()) continue;
    rest.push_back(args[i]);
  }
  // These pointers refer into exe and rest, so rest must be complete before they are taken:
  // growing it later could move the strings. posix_spawn needs the closing null.
  std::vector<char*> argv;
  argv.push_back(exe.data());
  for (auto& arg : rest) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (int error = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ);
      error != 0) {
    // The update is in place but nothing runs it: say why, and do not end as
    // if the restart had worked.
    print_diagnostic("[updater] 설치 실패: cannot start the new instance " + exe + ": " +
                     std::strerror(error));
    end_process(1);
  }
  std::fflush(nullptr);
}

Result<WindowHandle> AppCore::create_window(WindowOptions options) {
  if (backend_->has_window(options.label)) {
    return fail("a window with the label `" + options.label + "` already exists");
  }
  // Script order is the window's own, then the shell's, then each plugin's. Only the window's own
  // are limited to the main frame here.
  std::vector<PageScript> scripts;
  for (const auto& source : options.initialization_scripts) {
    scripts.push_back(PageScript{source, ScriptFrames::MainFrameOnly});
  }
  for (auto& script : bridge::shell_page_scripts()) scripts.push_back(std::move(script));
  for (const auto& plugin : plugins_) {
    for (auto& script : plugin->page_scripts()) scripts.push_back(std::move(script));
  }
  if (auto status = backend_->create_window(options, scripts); !status) {
    return std::unexpected(status.error());
  }
  WindowHandle window(handle(), options.label);
  // Plugins hear of a window only once the backend has created it, so a failed creation notifies
  // none of them.
  for (const auto& plugin : plugins_) plugin->on_window_created(window);
  return window;
}

std::uint64_t AppCore::listen_event(std::string name, EventListener listener) {
  std::lock_guard lock(listeners_mutex_);
  auto id = next_listener_id_++;
  listeners_.emplace(id, std::make_pair(std::move(name), std::move(listener)));
  return id;
}

// An unknown or already removed id is ignored.
void AppCore::unlisten_event(std::uint64_t id) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

void AppCore::emit_event(const std::string& name, const std::string& payload) {
  // The captured shared pointer keeps the core alive until a posted delivery has run.
  auto deliver = [self = shared_from_this(), name, payload] {
    // Listeners are copied under the lock and called after it is released, so one may add or
    // remove listeners itself. One removed during a delivery can still receive that event.
    std::vector<EventListener> targets;
    {
      std::lock_guard lock(self->listeners_mutex_);
      for (const auto& [id, entry] : self->listeners_) {
        if (entry.first == name) targets.push_back(entry.second);
      }
    }
    for (const auto& listener : targets) listener(payload);
  };
  if (backend_->on_ui_thread()) {
    deliver();
  } else {
    backend_->post(std::move(deliver));
  }
}

void AppCore::post(std::function<void()> task) {
  // On the UI thread the task runs before post() returns, ahead of anything already queued.
  if (backend_->on_ui_thread()) {
    task();
  } else {
    backend_->post(std::move(task));
  }
}

void AppCore::request_exit(int exit_code) { backend_->exit(exit_code); }

void AppCore::restart() {
  // Set before the exit request, because run() reads it once the loop has ended.
  restart_requested_ = true;
  backend_->exit(2147483647);
  if (backend_->on_ui_thread()) {
    // The loop ends once this task returns; the caller must not go on.
    // Returning is impossible for a [[noreturn]] call, so the UI thread
    // finishes the end-of-run steps here itself.
    dispatch_run_event(RunEvent{RunEvent::Kind::Exit, 2147483647, {}});
    relaunch();
    end_process(0);
  }
  // Any other thread waits here while run() dispatches Exit and relaunches. It never returns to
  // its caller.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

void AppCore::dispatch_run_event(const RunEvent& event) {
  auto app = handle();
  for (const auto& plugin : plugins_) plugin->on_run_event(app, event);
  if (run_hook_) run_hook_(app, event);
}

void AppCore::on_ready(std::vector<std::string> launch_urls) {
  // Set before anything is dispatched, since run() and on_display_lost() treat a process without
  // it as one that never became the application.
  ready_ = true;
  if (!launch_urls.empty()) {
    // Launch addresses arrive before the setup hook and the Ready event, so their handlers cannot
    // count on what the hook prepares.
    dispatch_run_event(RunEvent{RunEvent::Kind::Opened, 0, std::move(launch_urls)});
  }
  if (setup_hook_) {
    auto hook = std::move(setup_hook_);
    // A moved-from std::function has an unspecified value, so it is cleared explicitly. The hook
    // then runs at most once.
    setup_hook_ = nullptr;
    App app(shared_from_this());
    if (auto status = hook(app); !status) {
      std::fprintf(stderr, "Failed to setup app: %s\n", status.error().message.c_str());
      std::fflush(stderr);
      std::abort();
    }
  }
  dispatch_run_event(RunEvent{RunEvent::Kind::Ready, 0, {}});
}

void AppCore::on_reopen() { dispatch_run_event(RunEvent{RunEvent::Kind::Reopen, 0, {}}); }

void AppCore::on_open_urls(std::vector<std::string> urls) {
  dispatch_run_event(RunEvent{RunEvent::Kind::Opened, 0, std::move(urls)});
}

void AppCore::on_window_event(const WindowEvent& event) {
  auto app = handle();
  for (const auto& plugin : plugins_) plugin->on_window_event(app, event);
  // The window hook runs last, after the plugins have handled the event.
  if (window_hook_) window_hook_(event);
}

void AppCore::on_exit_requested(int exit_code) {
  dispatch_run_event(RunEvent{RunEvent::Kind::ExitRequested, exit_code, {}});
}

void AppCore::on_bridge_request(BridgeRequest request, BridgeResponder respond) {
  bridge::handle_request(*this, std::move(request), std::move(respond));
}

void AppCore::on_display_lost() {
  // A process that handed its launch over owns nothing worth saving.
  if (!ready_) return;
  auto app = handle();
  for (const auto& plugin : plugins_) plugin->on_display_lost(app);
}

LocalResponse AppCore::on_local_request(const std::string& uri) {
  return serve_local_content(context_.pages.get(), uri);
}

}  // namespace shell
