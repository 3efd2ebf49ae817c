/*
 * Checks start-up from the choice of plugins to a running app: plugin list and options, product
 * name, the context built on its own thread, and the order in which build_application uses its
 * builder. RecordingBuilder logs each call and passes it on to a real shell::Builder over a fake
 * backend. check_startup performs one whole start-up with it and returns a text that is empty on
 * success. The tests run it through expect_in_fresh_process, so the variant and environment set
 * for one identifier do not reach the next.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "app_context.h"
#include "shell/thread.h"
#include "startup.h"
#include "support.h"

namespace velto_desk {
namespace {

std::vector<std::string> names(const std::vector<std::unique_ptr<shell::Plugin>>& plugins) {
  std::vector<std::string> result;
  for (const auto& plugin : plugins) result.emplace_back(plugin->name());
  return result;
}

TEST(Plugins, UpdaterFirstInProductionAndAbsentInDevelopment) {
  EXPECT_EQ(
      names(program_plugins(false)),
      (std::vector<std::string>{"updater", "deep-link", "opener", "window-state", "notification"}));
  EXPECT_EQ(names(program_plugins(true)),
            (std::vector<std::string>{"deep-link", "opener", "window-state", "notification"}));
}

TEST(Plugins, WindowStateKeepsSizePositionAndMaximizedAndLeavesMainToUs) {
  auto options = window_state_options();
  EXPECT_EQ(options.filename, "window-state-v2.json");
  EXPECT_EQ(options.state_flags, static_cast<unsigned>(shell::WindowStateFlags::Size) |
                                     static_cast<unsigned>(shell::WindowStateFlags::Position) |
                                     static_cast<unsigned>(shell::WindowStateFlags::Maximized));
  // The plugin must not restore main on creation, since setup_app places that window itself.
  EXPECT_EQ(options.skip_initial_state, (std::set<std::string>{"main"}));
}

TEST(ProductName, ConfiguredOrVeltoDesk) {
  shell::Config config;
  EXPECT_EQ(product_name_of(config), "Velto Desk");
  config.product_name = "Another";
  EXPECT_EQ(product_name_of(config), "Another");
}

TEST(ContextThread, BuildsOnItsOwnThreadWithAnEightMebibyteStack) {
  auto caller = std::this_thread::get_id();
  // Written on the builder thread and read after the call returns; the closure has finished by
  // then, because its result is what the call returns.
  std::thread::id builder;
  std::size_t stack = 0;
  auto context = build_context_on_thread([&]() -> shell::Result<shell::Context> {
    builder = std::this_thread::get_id();
    pthread_attr_t attr;
    // Reads the attributes of the running thread, not the defaults for new ones. It fills attr
    // with resources that pthread_attr_destroy has to free.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    shell::Context built;
    built.config.identifier = "built.on.thread";
    return built;
  });
  EXPECT_EQ(context.config.identifier, "built.on.thread");
  EXPECT_NE(builder, caller);
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(ContextThread, AFailedBuildPrintsOneLineAndExitsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(build_context_on_thread(
                  []() -> shell::Result<shell::Context> { return shell::fail("no table"); }),
              ::testing::ExitedWithCode(101), "application context.*no table");
  // A panic inside the closure must end the process with the same code as a returned error. Only
  // the general part of the message is matched here.
  EXPECT_EXIT(
      build_context_on_thread([]() -> shell::Result<shell::Context> { shell::panic("broken"); }),
      ::testing::ExitedWithCode(101), "application context");
}

// Stands in for shell::Builder: records each call, then builds over the
// test double.
struct RecordingBuilder {
  std::vector<std::string> calls;
  bool dev_at_first_plugin = false;
  shell::Builder inner;
  // Set by build, which gives the backend itself to the app; null until then.
  shell::testing::FakeBackend* backend = nullptr;

  RecordingBuilder& plugin(std::unique_ptr<shell::Plugin> plugin) {
    // The list is empty only before the first call, so the variant is sampled once, at the
    // earliest plugin.
    if (calls.empty()) dev_at_first_plugin = dev_variant();
    calls.push_back("plugin " + std::string(plugin->name()));
    inner.plugin(std::move(plugin));
    return *this;
  }
  RecordingBuilder& setup(std::function<shell::Status(shell::App&)> hook) {
    calls.push_back("setup");
    inner.setup(std::move(hook));
    return *this;
  }
  // A template, so that the hook can be passed in whatever callable form the inner builder
  // accepts.
  template <class Hook>
  RecordingBuilder& on_window_event(Hook hook) {
    calls.push_back("window hook");
    inner.on_window_event(std::move(hook));
    return *this;
  }
  shell::Result<shell::App> build(shell::Context context) {
    calls.push_back("build");
    auto fake = std::make_unique<shell::testing::FakeBackend>();
    // Taken before the move below, as the app owns the backend from then on.
    backend = fake.get();
    return inner.build(std::move(context), std::move(fake));
  }
};

// Start-up with the given identifier and product name; the application is
// run over the test double. Returns what went wrong, or nothing.
std::string check_startup(const std::string& identifier, std::optional<std::string> product,
                          const std::vector<std::string>& expected_calls,
                          const std::string& expected_title) {
  // The environment changes below are not undone, which is why callers run this function in a
  // process of its own.
  testing::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
  ::setenv("VELTO_DESK_URL", "https://console.example/", 1);
  ::setenv("VELTO_DESK_NO_UPDATE", "1", 1);
  ::unsetenv("VELTO_DESK_EVAL_JS");

  auto context = build_app_context(nullptr);
  if (!context) return "context: " + context.error().message;
  // Replaces the configured values so that one test binary can drive both variants. This has to
  // come before build_application, which sets the variant from the identifier.
  context->config.identifier = identifier;
  context->config.product_name = std::move(product);
  RecordingBuilder builder;
  auto app = build_application(std::move(*context), builder);
  if (!app) return "build: " + app.error().message;
  if (builder.calls != expected_calls) {
    std::string got;
    for (const auto& call : builder.calls) got += call + "; ";
    return "calls: " + got;
  }
  // Registering plugins depends on the variant: with com.velto.desk.dev it must already read as
  // development here, or the updater would be judged by the wrong value.
  if (builder.dev_at_first_plugin != identifier_is_dev(identifier)) {
    return "the variant was not set before the plugins";
  }
  app->run_return(on_run_event);
  if (builder.backend->created.size() != 1) return "window main was not created";
  const auto& window = builder.backend->created.front().options;
  if (window.label != "main" || window.title != expected_title) return "title: " + window.title;
  // The recorded window options hold callbacks from setup_app, so they are dropped while the app
  // still exists.
  builder.backend->created.clear();
  return {};
}

TEST(Startup, ProductionVariantRegistersFivePluginsThenTheHooksThenBuilds) {
  testing::expect_in_fresh_process([] {
    return check_startup(
        "com.velto.desk", "Velto Desk",
        {"plugin updater", "plugin deep-link", "plugin opener", "plugin window-state",
         "plugin notification", "setup", "window hook", "build"},
        "Velto Desk");
  });
}

TEST(Startup, DevelopmentVariantStartsWithTheDeepLinkPlugin) {
  testing::expect_in_fresh_process([] {
    return check_startup("com.velto.desk.dev", "Velto Desk",
                         {"plugin deep-link", "plugin opener", "plugin window-state",
                          "plugin notification", "setup", "window hook", "build"},
                         "Velto Desk");
  });
}

TEST(Startup, TheSetupHookGetsTheConfiguredProductNameOrVeltoDesk) {
  testing::expect_in_fresh_process([] {
    // With no product name configured, the window title must show the fallback, which proves that
    // the name travels through the setup hook.
    return check_startup(
        "com.velto.desk", std::nullopt,
        {"plugin updater", "plugin deep-link", "plugin opener", "plugin window-state",
         "plugin notification", "setup", "window hook", "build"},
        "Velto Desk");
  });
  // A name other than the fallback shows that the configured value is really used; the cases with
  // Velto Desk could not tell the two apart.
  testing::expect_in_fresh_process([] {
    return check_startup("com.velto.desk.dev", "Velto Preview",
                         {"plugin deep-link", "plugin opener", "plugin window-state",
                          "plugin notification", "setup", "window hook", "build"},
                         "Velto Preview");
  });
}

TEST(Startup, CloseRequestsThroughTheRegisteredHookHideTheWindow) {
  testing::expect_in_fresh_process([]() -> std::string {
    testing::TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    ::setenv("VELTO_DESK_URL", "https://console.example/", 1);
    ::setenv("VELTO_DESK_NO_UPDATE", "", 1);
    auto context = build_app_context(nullptr);
    if (!context) return context.error().message;
    RecordingBuilder builder;
    auto app = build_application(std::move(*context), builder);
    if (!app) return app.error().message;
    shell::WindowEvent close;
    close.kind = shell::WindowEvent::Kind::CloseRequested;
    close.label = "main";
    // Both steps run in one pass of the loop, so the reopen acts on a window that the close has
    // just hidden.
    builder.backend->steps = {
        [close](shell::BackendHost& host) { host.on_window_event(close); },
        [](shell::BackendHost& host) { host.on_reopen(); },
    };
    app->run_return(on_run_event);
    if (!*close.close_prevented) return "the close was not prevented";
    auto commands = builder.backend->commands_for("main");
    // Placement shows and focuses first; then the close hides, the reopen shows.
    std::vector<shell::WindowCommand> tail = {shell::command::Hide{}, shell::command::Show{},
                                              shell::command::SetFocus{}};
    // Only the last three commands are compared, because placement has put its own in front. The
    // size check comes first, as the subtraction would otherwise reach before the start of the
    // list.
    if (commands.size() < tail.size() ||
        !std::equal(tail.begin(), tail.end(), commands.end() - tail.size())) {
      return "unexpected window commands";
    }
    builder.backend->created.clear();
    return {};
  });
}

}  // namespace
}  // namespace velto_desk
