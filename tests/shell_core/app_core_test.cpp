/*
 * Builds applications on a fake backend and checks what plugins, window hooks, setup callbacks and
 * event listeners are given, and in which order. The order tests write into a vector owned by the
 * test and compare it as a whole, so a missing, extra or swapped call fails. A test fills the
 * backend's steps, launch addresses or hand-over flag before run_return, because the run is what
 * consumes them. Vectors that plugins write to are declared before the app and so outlive it.
 */
#include <gtest/gtest.h>

#include "shell/plugin.h"
#include "shell/testing/fake_backend.h"

namespace {

using shell::testing::make_fake_app;

// Records what the core hands a plugin.
class RecordingPlugin : public shell::Plugin {
 public:
  // The plugin keeps a bare pointer to the log and does not own it. The test can go on reading the
  // log after the plugin has been moved into the app.
  RecordingPlugin(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}
  std::string_view name() const override { return name_; }
  shell::Status setup(const shell::AppHandle&, const nlohmann::json* settings) override {
    // The settings are added only when the pointer is not null, so "first.setup" in the log means
    // that no settings were handed over, which differs from an empty object.
    log_->push_back(name_ + ".setup" + (settings ? ":" + settings->dump() : ""));
    return {};
  }
  std::vector<shell::PageScript> page_scripts() const override {
    // The name sits inside a JavaScript comment, so a test can tell whose script it is and the
    // script does nothing when run.
    return {{"/*" + name_ + "*/", shell::ScriptFrames::AllFrames}};
  }
  void on_window_event(const shell::AppHandle&, const shell::WindowEvent& event) override {
    // Other window events leave no entry, which keeps the exact log comparisons stable.
    if (event.kind == shell::WindowEvent::Kind::CloseRequested) log_->push_back(name_ + ".close");
  }
  void on_run_event(const shell::AppHandle&, const shell::RunEvent& event) override {
    if (event.kind == shell::RunEvent::Kind::Exit) log_->push_back(name_ + ".exit");
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

TEST(AppCore, PluginsSetUpInOrderWithTheirOwnSettings) {
  std::vector<std::string> log;
  shell::Context context;
  // Settings are keyed by plugin name. There is no entry for "first", so it has to get a null
  // pointer and not the settings of its neighbour.
  context.config.plugins["second"] = {{"k", 1}};
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<RecordingPlugin>("first", &log));
  plugins.push_back(std::make_unique<RecordingPlugin>("second", &log));
  auto app = make_fake_app(context, std::move(plugins));
  EXPECT_EQ(log, (std::vector<std::string>{"first.setup", "second.setup:{\"k\":1}"}));
}

TEST(AppCore, DuplicatePluginNamesFailTheBuild) {
  std::vector<std::string> log;
  shell::Builder builder;
  builder.plugin(std::make_unique<RecordingPlugin>("same", &log));
  builder.plugin(std::make_unique<RecordingPlugin>("same", &log));
  // The name clash comes back as an error value from build, and its message has to contain the
  // repeated name.
  auto app = builder.build({}, std::make_unique<shell::testing::FakeBackend>());
  ASSERT_FALSE(app.has_value());
  EXPECT_NE(app.error().message.find("same"), std::string::npos);
}

TEST(AppCore, WindowScriptsComeFirstThenPluginScripts) {
  std::vector<std::string> log;
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<RecordingPlugin>("p", &log));
  auto app = make_fake_app({}, std::move(plugins));
  shell::WindowOptions options;
  options.label = "main";
  options.initialization_scripts = {"/*own*/"};
  ASSERT_TRUE(app.handle().create_window(options).has_value());
  const auto& scripts = app.backend->created.at(0).scripts;
  // Just the two ends of the list are checked, so further scripts may stand between the window's
  // own and the plugin's.
  ASSERT_GE(scripts.size(), 2u);
  EXPECT_EQ(scripts.front().source, "/*own*/");
  EXPECT_EQ(scripts.front().frames, shell::ScriptFrames::MainFrameOnly);
  EXPECT_EQ(scripts.back().source, "/*p*/");
  // The same options are used again, so the label "main" is already taken and the call has to
  // fail.
  EXPECT_FALSE(app.handle().create_window(options).has_value()) << "labels are unique";
}

TEST(AppCore, WindowEventsReachPluginsBeforeTheHook) {
  std::vector<std::string> log;
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<RecordingPlugin>("p", &log));
  auto app = make_fake_app({}, std::move(plugins), nullptr, [&](const shell::WindowEvent& event) {
    log.push_back("hook");
    // The hook sees a const event, so its veto has to travel through what close_prevented refers
    // to. The backend step reads it there after the host call returns.
    event.prevent_close();
  });
  // The step is queued before the loop starts and plays the part of the desktop asking window
  // "main" to close.
  app.backend->steps.push_back([](shell::BackendHost& host) {
    shell::WindowEvent event;
    event.kind = shell::WindowEvent::Kind::CloseRequested;
    event.label = "main";
    host.on_window_event(event);
    EXPECT_TRUE(*event.close_prevented);
  });
  EXPECT_EQ(app.app.run_return(nullptr), 0);
  // "p.setup" is written while the app is built, the two close entries during the run, and
  // "p.exit" when the run ends.
  EXPECT_EQ(log, (std::vector<std::string>{"p.setup", "p.close", "hook", "p.exit"}));
}

TEST(AppCore, AProcessThatHandedOverHasNoEndOfRunSteps) {
  std::vector<std::string> log;
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<RecordingPlugin>("p", &log));
  bool setup_ran = false;
  auto app = make_fake_app({}, std::move(plugins), [&](shell::App&) -> shell::Status {
    setup_ran = true;
    return {};
  });
  // With hand_over set, the run returns 0 without calling the setup callback or sending Exit. The
  // plugin's own setup has already happened during the build, hence the single log entry.
  app.backend->hand_over = true;
  EXPECT_EQ(app.app.run_return(nullptr), 0);
  EXPECT_FALSE(setup_ran);
  EXPECT_EQ(log, (std::vector<std::string>{"p.setup"})) << "no Exit: the file is not rewritten";
}

TEST(AppCore, EventsReachOnlyListenersOfThatName) {
  auto app = make_fake_app();
  std::vector<std::string> got;
  auto handle = app.handle();
  auto id = handle.listen_event("a", [&](const std::string& payload) { got.push_back(payload); });
  handle.listen_event("b", [&](const std::string& payload) { got.push_back("b:" + payload); });
  handle.emit_event("a", "[1]");
  // Removing the listener between the two emits shows that "[1]" arrives and "[2]" does not. An
  // entry starting with "b:" would mean that names are mixed up.
  handle.unlisten_event(id);
  handle.emit_event("a", "[2]");
  EXPECT_EQ(got, (std::vector<std::string>{"[1]"}));
}

TEST(AppCore, SetupRunsOnceAfterLaunchAddressesReachPlugins) {
  std::vector<std::string> order;
  class OpenedPlugin : public shell::Plugin {
   public:
    explicit OpenedPlugin(std::vector<std::string>* order) : order_(order) {}
    std::string_view name() const override { return "opened"; }
    void on_run_event(const shell::AppHandle&, const shell::RunEvent& event) override {
      if (event.kind == shell::RunEvent::Kind::Opened)
        order_->push_back("opened:" + event.urls.at(0));
      if (event.kind == shell::RunEvent::Kind::Ready) order_->push_back("ready");
    }
    std::vector<std::string>* order_;
  };
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<OpenedPlugin>(&order));
  auto app = make_fake_app({}, std::move(plugins), [&](shell::App&) -> shell::Status {
    order.push_back("setup");
    return {};
  });
  // The address has to be in place before run_return, since the plugin is expected to see it ahead
  // of the setup callback and Ready.
  app.backend->launch_urls = {"veltodesk://auth?code=x"};
  app.app.run_return(nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"opened:veltodesk://auth?code=x", "setup", "ready"}));
}

}  // namespace
