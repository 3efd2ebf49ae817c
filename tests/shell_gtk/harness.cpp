/*
 * Runs a real application for a test while keeping a record of what passes between the GTK backend
 * and the core. An intercepting backend sits under the core and passes itself off as the real one;
 * when the core starts it, it gives the real backend the recorder as host and remembers the core
 * for forwarding. Each callback then lands in the shared record, and most of them call the test's
 * change hook, from which a test typically decides to end the run. Hooks must be set before the
 * run starts, and the record is read during the run or after it.
 */
#include "harness.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "shell/context.h"
#include "shell/plugin.h"
#include "web/url.h"

namespace gtk_test {

namespace {

std::string content_type_of(const std::string& path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  return "application/octet-stream";
}

// The file a local-content address names: its path in the pages folder,
// whatever the host.
std::string local_file_of(const std::string& uri) {
  auto url = web::Url::parse(uri);
  if (!url) return {};
  std::string path = url->pathname();
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  // Refuses ".." anywhere in the path, even inside a file name, so that the result stays below the
  // pages folder.
  if (path.find("..") != std::string::npos) return {};
  return path;
}

// Returning G_SOURCE_REMOVE makes the timeout fire once; GLib then drops the source and calls
// delete_task.
gboolean run_after(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// Destroy notify of the timeout source. GLib calls it both after the task has run and when run()
// destroys a source that never fired, so the task is freed exactly once either way.
void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Gives every window the test's page scripts, as a plugin does.
class ScriptPlugin : public shell::Plugin {
 public:
  explicit ScriptPlugin(std::vector<shell::PageScript> scripts) : scripts_(std::move(scripts)) {}
  std::string_view name() const override { return "test-scripts"; }
  std::vector<shell::PageScript> page_scripts() const override { return scripts_; }

 private:
  std::vector<shell::PageScript> scripts_;
};

}  // namespace

std::string pages_dir() { return SHELL_GTK_TEST_PAGES; }

std::string read_page_file(const std::string& name) {
  std::ifstream in(pages_dir() + "/" + name, std::ios::binary);
  // A file that can't be opened gives an empty string, the same as an empty file; callers treat
  // both as not found.
  if (!in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

shell::PageScript page_script(const std::string& file_name, shell::ScriptFrames frames) {
  return shell::PageScript{read_page_file(file_name), frames};
}

std::vector<nlohmann::json> Observed::messages() const {
  std::vector<nlohmann::json> result;
  for (const auto& call : bridge_calls) result.push_back(call.message);
  return result;
}

// A message that lacks the key counts as having the empty string. The is_object() check comes
// first because value() throws on anything else, including a body that failed to parse; where the
// key is present, its value must be a string, or value() throws too.
bool Observed::has_message(const std::string& key, const std::string& value) const {
  for (const auto& call : bridge_calls) {
    if (call.message.is_object() && call.message.value(key, std::string()) == value) return true;
  }
  return false;
}

std::vector<shell::WindowEvent> Observed::events_of(shell::WindowEvent::Kind kind) const {
  std::vector<shell::WindowEvent> result;
  for (const auto& event : window_events) {
    if (event.kind == kind) result.push_back(event);
  }
  return result;
}

// Sits between the GTK backend and the core: records, then forwards.
class TestApp::Recorder : public shell::BackendHost {
 public:
  explicit Recorder(TestApp& app) : app_(app) {}
  shell::BackendHost* core = nullptr;

  void on_ready(std::vector<std::string> launch_urls) override {
    note_thread();
    // Stored as a copy, since the same list is moved on to the core below.
    app_.seen.ready.push_back(launch_urls);
    app_.changed();
    core->on_ready(std::move(launch_urls));
  }
  void on_reopen() override {
    note_thread();
    ++app_.seen.reopened;
    app_.changed();
    core->on_reopen();
  }
  void on_open_urls(std::vector<std::string> urls) override {
    note_thread();
    app_.seen.opened.push_back(urls);
    app_.changed();
    core->on_open_urls(std::move(urls));
  }
  void on_window_event(const shell::WindowEvent& event) override {
    note_thread();
    app_.seen.window_events.push_back(event);
    // The core handles the event before changed() runs, so on_change sees the state after that
    // handling; on_ready, on_reopen and on_open_urls do it the other way round.
    core->on_window_event(event);
    app_.changed();
  }
  void on_exit_requested(int exit_code) override {
    note_thread();
    app_.seen.exit_requests.push_back(exit_code);
    core->on_exit_requested(exit_code);
  }
  void on_bridge_request(shell::BridgeRequest request, shell::BridgeResponder respond) override {
    note_thread();
    // With exceptions turned off, a body that is not JSON becomes a discarded value instead of
    // throwing through the backend's callback.
    BridgeCall call{request, nlohmann::json::parse(request.body, nullptr, false)};
    // Recorded before the hook runs, so the hook already finds this call in seen. changed()
    // follows the hook, so an on_change that ends the run does so after the hook or the default
    // answer has had its turn.
    app_.seen.bridge_calls.push_back(call);
    if (app_.on_bridge_call) {
      app_.on_bridge_call(call, std::move(respond));
    } else {
      // The inner pair starts with a string, so the library builds an object, not an array: the
      // body {"step":"loaded"} is answered with {"ok":{"step":"loaded"}}.
      respond(nlohmann::json{{"ok", call.message}}.dump());
    }
    app_.changed();
  }
  shell::LocalResponse on_local_request(const std::string& uri) override {
    note_thread();
    app_.seen.local_requests.push_back(uri);
    std::string file = local_file_of(uri);
    std::string body = file.empty() ? std::string() : read_page_file(file);
    app_.changed();
    // An empty body stands for a refused address, a missing file and an empty file alike, so a
    // test page must have some content to be served.
    if (body.empty()) return shell::LocalResponse{404, "text/plain", "not found"};
    return shell::LocalResponse{200, content_type_of(file), body};
  }
  std::optional<shell::AppHandle> app_handle() override { return core->app_handle(); }

 private:
  void note_thread() {
    // Only ever cleared, so a single call on another thread stays visible at the end of the run.
    if (!app_.backend().on_ui_thread()) app_.seen.all_on_ui_thread = false;
  }

  TestApp& app_;
};

// Hands the recorder to the GTK backend in place of the core.
class TestApp::Intercept : public shell::Backend {
 public:
  Intercept(std::unique_ptr<shell::Backend> inner, Recorder& recorder)
      : inner_(std::move(inner)), recorder_(recorder) {}
  shell::Backend& inner() { return *inner_; }

  int run(shell::BackendHost& host, const shell::Context& context) override {
    // Set before the inner backend starts, because the recorder forwards through this pointer from
    // its first callback on.
    recorder_.core = &host;
    return inner_->run(recorder_, context);
  }
  void exit(int exit_code) override { inner_->exit(exit_code); }
  void post(std::function<void()> task) override { inner_->post(std::move(task)); }
  bool on_ui_thread() const override { return inner_->on_ui_thread(); }
  shell::Status create_window(const shell::WindowOptions& options,
                              const std::vector<shell::PageScript>& scripts) override {
    return inner_->create_window(options, scripts);
  }
  bool has_window(const std::string& label) const override { return inner_->has_window(label); }
  shell::Status window_command(const std::string& label,
                               const shell::WindowCommand& command) override {
    return inner_->window_command(label, command);
  }
  shell::Result<std::vector<shell::Monitor>> available_monitors(const std::string& label) override {
    return inner_->available_monitors(label);
  }
  shell::Result<std::optional<shell::Monitor>> current_monitor(const std::string& label) override {
    return inner_->current_monitor(label);
  }
  shell::Result<std::optional<shell::Monitor>> primary_monitor(const std::string& label) override {
    return inner_->primary_monitor(label);
  }
  shell::Result<shell::WindowGeometry> window_geometry(const std::string& label) override {
    return inner_->window_geometry(label);
  }
  shell::Status evaluate_script(const std::string& label, const std::string& script) override {
    return inner_->evaluate_script(label, script);
  }
  void release_single_instance() override { inner_->release_single_instance(); }

 private:
  std::unique_ptr<shell::Backend> inner_;
  Recorder& recorder_;
};

// The hooks given to the builder capture this and look up setup and on_window_event when they
// fire, so a test can assign them after construction. The recorder is created first because the
// intercept holds a reference to it; it is also declared before app_, so it is destroyed after the
// application.
TestApp::TestApp(std::string identifier, std::vector<shell::PageScript> plugin_scripts)
    : recorder_(std::make_unique<Recorder>(*this)) {
  shell::Context context;
  context.config.identifier = std::move(identifier);
  context.config.product_name = "Shell test";
  auto intercept = std::make_unique<Intercept>(shell::make_default_backend(), *recorder_);
  // Taken while intercept is still at hand; moving the unique_ptr into the builder does not move
  // the backend itself, so the pointer stays good as long as the intercept lives.
  backend_ = &intercept->inner();
  shell::Builder builder;
  if (!plugin_scripts.empty()) {
    builder.plugin(std::make_unique<ScriptPlugin>(std::move(plugin_scripts)));
  }
  builder.setup([this](shell::App& app) -> shell::Status {
    if (setup) setup(app.handle());
    return {};
  });
  builder.on_window_event([this](const shell::WindowEvent& event) {
    if (on_window_event) on_window_event(event);
  });
  auto built = builder.build(std::move(context), std::move(intercept));
  // If the build fails, app_ stays empty and run() returns -1; handle() must not be called then.
  if (built) app_.emplace(std::move(*built));
}

// Defined here, where Recorder is a complete type, which the unique_ptr needs to delete it.
TestApp::~TestApp() = default;

shell::WindowOptions TestApp::window_options(std::string label, std::string url) {
  shell::WindowOptions options;
  // The title is copied from the label before the label is moved away. Equal title and label are
  // what let find_gtk_window() find a window by its label.
  options.title = label;
  options.label = std::move(label);
  options.url = std::move(url);
  options.inner_size = {800, 600};
  options.on_navigation = [this](const web::Url& target) {
    seen.navigations.push_back(target.href());
    // Without a hook, navigation is allowed. The target is recorded either way, so refused
    // navigations show up in seen as well.
    bool allowed = !allow_navigation || allow_navigation(target);
    changed();
    return allowed;
  };
  options.on_new_window = [this](const web::Url& target, const shell::WindowFeatures&) {
    seen.new_windows.push_back(target.href());
    changed();
    return shell::NewWindowResponse::Deny;
  };
  options.on_page_load = [this](const shell::WindowHandle& window,
                                const shell::PageLoadEvent& event) {
    seen.page_loads.push_back(PageLoad{window.label(), event});
    changed();
  };
  return options;
}

int TestApp::run(std::chrono::seconds limit) {
  if (!app_) return -1;
  auto previous_setup = setup;
  setup = [this, previous_setup, limit](const shell::AppHandle& app) {
    // The limit is scheduled before the test's own setup, so a setup that returns early through a
    // failed ASSERT still ends at the limit. With the default of 20 seconds the timer is set to
    // 20000 ms.
    after(std::chrono::duration_cast<std::chrono::milliseconds>(limit), [this, app] {
      timed_out_ = true;
      app.exit(124);
    });
    if (previous_setup) previous_setup(app);
  };
  int code = app_->run_return(nullptr);
  // Whatever is still scheduled (the limit among it) holds this test's
  // state and must not run in a later loop.
  for (guint id : pending_) {
    // Ids of tasks that have already fired are still in the list, so each one is looked up first
    // and skipped if its source is gone.
    if (GSource* source = g_main_context_find_source_by_id(nullptr, id)) g_source_destroy(source);
  }
  pending_.clear();
  return code;
}

shell::AppHandle TestApp::handle() const { return app_->handle(); }

shell::Backend& TestApp::backend() { return *backend_; }

void TestApp::changed() {
  if (on_change) on_change();
}

GtkWindow* find_gtk_window(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    const char* window_title = gtk_window_get_title(window);
    // A window without a title gives null and is passed over. If several windows share the title,
    // the last one in GTK's list wins.
    if (window_title != nullptr && title == window_title) found = window;
  }
  // Frees the list only; the windows belong to GTK.
  g_list_free(windows);
  return found;
}

void TestApp::after(std::chrono::milliseconds delay, std::function<void()> task) {
  // The source owns the heap copy of the task. The delay must not be negative: the cast to guint
  // would turn -1 into 4294967295 ms.
  pending_.push_back(g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                                        run_after, new std::function<void()>(std::move(task)),
                                        delete_task));
}

}  // namespace gtk_test
