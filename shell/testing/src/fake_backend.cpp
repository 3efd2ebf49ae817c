/*
 * Stands in for a real window system: it records the windows, commands and scripts it receives and
 * answers queries from values set beforehand. run() reports readiness, then alternates between the
 * steps and the task queue until an exit code appears or the steps run out. One mutex guards the
 * queue and the recorded lists and is released before a queued task runs, so tasks may call back
 * into the backend. make_fake_app builds an application over such a backend and returns both.
 */
#include "shell/testing/fake_backend.h"

#include <cstdio>
#include <cstdlib>

namespace shell::testing {

// Returns copies in sending order; a label that received nothing gives an empty list.
std::vector<WindowCommand> FakeBackend::commands_for(const std::string& label) const {
  std::lock_guard lock(mutex_);
  std::vector<WindowCommand> result;
  for (const auto& sent : commands) {
    if (sent.label == label) result.push_back(sent.command);
  }
  return result;
}

// Runs tasks in posting order until none are left, including those posted by the tasks themselves,
// so a task that keeps reposting itself would keep this from returning.
void FakeBackend::drain() {
  for (;;) {
    std::function<void()> task;
    {
      // The lock covers only the removal, because the task may call post(), exit() or
      // window_command(), which take the same mutex.
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

int FakeBackend::run(BackendHost& backend_host, const Context&) {
  host = &backend_host;
  // With hand_over set, neither on_ready nor the steps nor the queued tasks run.
  if (hand_over) return 0;
  backend_host.on_ready(launch_urls);
  drain();
  // Draining after each step lets the next one see the effects of what was posted. If a step calls
  // exit(3), its exit notice is still delivered, the remaining steps are skipped and run returns
  // 3.
  for (auto& step : steps) {
    if (exit_code) break;
    step(backend_host);
    drain();
  }
  std::lock_guard lock(mutex_);
  return exit_code.value_or(0);
}

// The first code wins: exit(2) followed by exit(5) keeps 2 and requests the exit once.
void FakeBackend::exit(int code) {
  bool request = false;
  {
    std::lock_guard lock(mutex_);
    if (!exit_code) {
      exit_code = code;
      request = true;
    }
  }
  // post() locks the mutex itself, so it is called after the block above has released it. The host
  // hears of the exit from the queue, not from inside this call.
  if (request && host != nullptr) {
    post([this, code] { host->on_exit_requested(code); });
  }
}

void FakeBackend::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

bool FakeBackend::on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

Status FakeBackend::create_window(const WindowOptions& options,
                                  const std::vector<PageScript>& scripts) {
  // A preset failure returns before anything is recorded, so has_window() does not find the
  // refused window.
  if (!create_window_result) return create_window_result;
  std::lock_guard lock(mutex_);
  created.push_back(CreatedWindow{options, scripts});
  return {};
}

bool FakeBackend::has_window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  for (const auto& window : created) {
    if (window.options.label == label) return true;
  }
  return false;
}

Status FakeBackend::window_command(const std::string& label, const WindowCommand& command) {
  // has_window() takes and releases the mutex itself, so it has to come before the lock below.
  if (!has_window(label)) return fail("window not found");
  std::lock_guard lock(mutex_);
  commands.push_back(Sent{label, command});
  return {};
}

Result<std::vector<Monitor>> FakeBackend::available_monitors(const std::string&) {
  return monitors;
}

Result<std::optional<Monitor>> FakeBackend::current_monitor(const std::string&) { return current; }

Result<std::optional<Monitor>> FakeBackend::primary_monitor(const std::string&) { return primary; }

// Looks only in the geometry map: a window that was created but has no entry there still gives an
// error.
Result<WindowGeometry> FakeBackend::window_geometry(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = geometry.find(label);
  if (it == geometry.end()) return fail("window not found");
  return it->second;
}

Status FakeBackend::evaluate_script(const std::string& label, const std::string& script) {
  if (!has_window(label)) return fail("window not found");
  std::lock_guard lock(mutex_);
  evaluated.emplace_back(label, script);
  return {};
}

void FakeBackend::release_single_instance() { released_single_instance = true; }

FakeApp make_fake_app(Context context, std::vector<std::unique_ptr<Plugin>> plugins,
                      std::function<Status(App&)> setup,
                      std::function<void(const WindowEvent&)> window_hook) {
  auto backend = std::make_unique<FakeBackend>();
  // Taken before ownership moves to the builder, so the test can still reach the backend; this
  // pointer does not own it.
  auto* raw = backend.get();
  Builder builder;
  for (auto& plugin : plugins) builder.plugin(std::move(plugin));
  if (setup) builder.setup(std::move(setup));
  if (window_hook) builder.on_window_event(std::move(window_hook));
  auto app = builder.build(std::move(context), std::move(backend));
  if (!app) {
    std::fprintf(stderr, "make_fake_app: %s\n", app.error().message.c_str());
    std::abort();
  }
  return FakeApp{raw, std::move(*app)};
}

}  // namespace shell::testing

namespace shell {

// Programs linked with the test double build over it by default.
std::unique_ptr<Backend> make_default_backend() { return std::make_unique<testing::FakeBackend>(); }

}  // namespace shell
