/*
 * Runs setup_app over a fake backend in a temporary home and checks its results: window options,
 * start address, managed state, threads and the outcome of a failure. SetUp prepares the
 * environment, then run builds the app and drives its loop once, leaving what happened in status,
 * spawned, at_creation and the backend's records. Thread bodies are stored, not started, so a test
 * decides whether one executes. A test that calls run repeatedly releases and resets fake between
 * rounds, and clears spawned when it examines the threads.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app_context.h"
#include "console.h"
#include "deep_link.h"
#include "injected_script.h"
#include "main_window.h"
#include "pending_update.h"
#include "resume_reader.h"
#include "setup_app.h"
#include "shell/platform.h"
#include "shell/plugins/deep_link.h"
#include "startup.h"
#include "support.h"
#include "velto_build_config.h"

namespace velto_desk {
namespace {

using shell::WindowCommand;
namespace command = shell::command;

constexpr const char* IDENTIFIER = "com.velto.desk.test";

// Looks at the managed state when window "main" has just been created.
class CreationProbe : public shell::Plugin {
 public:
  // Lives in the fixture, because the probe itself is handed over to the app with the other
  // plugins.
  struct Seen {
    bool pending_update = false;
    bool last_deep_link = false;
  };
  explicit CreationProbe(Seen* seen) : seen_(seen) {}
  std::string_view name() const override { return "creation-probe"; }
  void on_window_created(const shell::WindowHandle& window) override {
    // try_state gives null for a type that is not managed yet, so asking here tells what was
    // registered before the window was created.
    seen_->pending_update = window.app().try_state<PendingUpdate>() != nullptr;
    seen_->last_deep_link = window.app().try_state<LastDeepLink>() != nullptr;
  }

 private:
  Seen* seen_;
};

// Runs setup_app over the test double in a temporary home, recording the
// threads it would start instead of starting them.
class SetupTest : public ::testing::Test {
 protected:
  // A snapshot taken when a thread would start. Comparing snapshots shows the order of steps
  // inside a single setup_app call.
  struct Spawned {
    SetupThread kind;
    std::function<void()> body;
    std::vector<WindowCommand> main_commands;  // sent before the thread started
    bool last_deep_link = false;               // registered before the thread started
  };

  void SetUp() override {
    env.set("XDG_DATA_HOME", (home.path() / "data").string());
    env.set("XDG_CONFIG_HOME", (home.path() / "config").string());
    env.set("HOME", home.path().string());
    // Values inherited from the surrounding shell would change the start address and the choice of
    // threads.
    for (const char* name : {"VELTO_DESK_URL", "VELTO_DESK_NO_UPDATE", "VELTO_DESK_EVAL_JS",
                             "VELTO_DESK_EVAL_DELAY"}) {
      env.unset(name);
    }
  }

  void TearDown() override {
    // Empty when a test has already released its app, or when run was only called in a death
    // test's child process.
    if (fake) testing::release_app(*fake);
  }

  // Must match where setup_app looks: the data directory from SetUp, then the identifier that run
  // puts in the context.
  std::filesystem::path resume_file() const {
    return home.path() / "data" / IDENTIFIER / "resume-after-update.json";
  }

  // The directory is created first, as the app has not run yet. The path goes through a JSON dump,
  // which adds the quotation marks and escapes.
  void write_resume(std::uint64_t at, const std::string& path) {
    std::filesystem::create_directories(resume_file().parent_path());
    ASSERT_TRUE(shell::write_file(resume_file(), "{\"at\":" + std::to_string(at) + ",\"path\":" +
                                                     nlohmann::json(path).dump() + "}"));
  }

  // Builds the application and runs its event loop once; setup_app runs
  // inside, as the shell calls it.
  void run(bool dev = false, std::vector<std::string> launch_urls = {}) {
    auto context = testing::test_context();
    context.config.identifier = IDENTIFIER;
    std::vector<std::unique_ptr<shell::Plugin>> plugins = program_plugins(dev);
    plugins.push_back(std::make_unique<CreationProbe>(&at_creation));
    SetupSeams seams;
    seams.dev = dev;
    // Called from within setup_app while the loop runs, so fake is already set and its commands
    // and state can be read.
    seams.spawn = [this](SetupThread kind, std::function<void()> body) {
      auto handle = fake->handle();
      spawned.push_back({kind, std::move(body), fake->backend->commands_for("main"),
                         handle.try_state<LastDeepLink>() != nullptr});
    };
    fake.emplace(shell::testing::make_fake_app(std::move(context), std::move(plugins),
                                               [this, seams](shell::App& app) {
                                                 // The result is kept for the test and success is
                                                 // reported to the shell, so a failed setup still
                                                 // reaches the assertions.
                                                 status = setup_app(app, "Velto Desk", seams);
                                                 return shell::Status{};
                                               }));
    fake->backend->launch_urls = std::move(launch_urls);
    fake->app.run_return(nullptr);
  }

  const shell::WindowOptions& main_options() const {
    EXPECT_EQ(fake->backend->created.size(), 1u);
    // The expectation above does not stop the function, so at is used to throw when no window was
    // created.
    return fake->backend->created.at(0).options;
  }

  std::vector<SetupThread> spawned_kinds() const {
    std::vector<SetupThread> kinds;
    for (const auto& s : spawned) kinds.push_back(s.kind);
    return kinds;
  }

  testing::TempDir home;
  testing::ScopedEnv env;
  std::optional<shell::testing::FakeApp> fake;
  shell::Status status;
  CreationProbe::Seen at_creation;
  std::vector<Spawned> spawned;
};

TEST_F(SetupTest, WindowMainHasEveryCreationOption) {
  run();
  ASSERT_TRUE(status);
  const auto& options = main_options();
  EXPECT_EQ(options.label, "main");
  // SetUp removed VELTO_DESK_URL, so the address from the build configuration applies.
  EXPECT_EQ(options.url, build_config::PRODUCTION_CONSOLE_URL);
  EXPECT_EQ(options.title, "Velto Desk");
  EXPECT_EQ(options.inner_size.width, 1280);
  EXPECT_EQ(options.inner_size.height, 820);
  ASSERT_TRUE(options.min_inner_size);
  EXPECT_EQ(options.min_inner_size->width, 960);
  EXPECT_EQ(options.min_inner_size->height, 640);
  // The window is created hidden; placement sends the commands that show and focus it afterwards.
  EXPECT_FALSE(options.visible);
  EXPECT_FALSE(options.maximized);
  EXPECT_FALSE(options.fullscreen);
  EXPECT_TRUE(options.center);
  EXPECT_TRUE(options.title_bar_overlay);
  EXPECT_TRUE(options.hidden_title);
  ASSERT_TRUE(options.window_button_inset);
  EXPECT_EQ(options.window_button_inset->width, 18);
  EXPECT_EQ(options.window_button_inset->height, 18);
  EXPECT_TRUE(options.transparent);
  EXPECT_EQ(options.user_agent,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
            "Gecko) Version/18.0 Safari/605.1.15 VeltoDesk/0.2.0");
  EXPECT_EQ(options.user_agent.size(), 133u);
  EXPECT_EQ(options.initialization_scripts,
            (std::vector<std::string>{injected_script_for_variant(false)}));
  EXPECT_FALSE(options.shell_drag_drop_handler);
  EXPECT_TRUE(options.zoom_hotkeys);
  EXPECT_TRUE(options.on_navigation);
  EXPECT_TRUE(options.on_new_window);
  EXPECT_TRUE(options.on_page_load);
  // The injected script runs in the main frame only.
  const auto& scripts = fake->backend->created.at(0).scripts;
  ASSERT_FALSE(scripts.empty());
  EXPECT_EQ(scripts.front().source, injected_script_for_variant(false));
  EXPECT_EQ(scripts.front().frames, shell::ScriptFrames::MainFrameOnly);
}

TEST_F(SetupTest, StateWindowPlacementThreadsInOrder) {
  // Adds the developer script thread, which gives one snapshot on each side of the LastDeepLink
  // registration.
  env.set("VELTO_DESK_EVAL_JS", "probe()");
  run();
  ASSERT_TRUE(status);
  // Together with the snapshots below, these two checks fix the order: PendingUpdate, window,
  // placement, script thread, LastDeepLink, updater thread.
  EXPECT_TRUE(at_creation.pending_update);
  EXPECT_FALSE(at_creation.last_deep_link);
  ASSERT_EQ(spawned_kinds(),
            (std::vector<SetupThread>{SetupThread::DeveloperScript, SetupThread::Updater}));
  // The developer script thread starts after placement and before
  // LastDeepLink; the updater thread after it.
  ASSERT_GE(spawned[0].main_commands.size(), 2u);
  EXPECT_EQ(spawned[0].main_commands.back(), WindowCommand(command::SetFocus{}));
  EXPECT_FALSE(spawned[0].last_deep_link);
  EXPECT_TRUE(spawned[1].last_deep_link);
  EXPECT_NE(fake->handle().try_state<PendingUpdate>(), nullptr);
  EXPECT_FALSE(fake->handle().try_state<PendingUpdate>()->slot.has_value());
  ASSERT_NE(fake->handle().try_state<LastDeepLink>(), nullptr);
  EXPECT_FALSE(fake->handle().try_state<LastDeepLink>()->last.has_value());
}

TEST_F(SetupTest, ResumeRecordChoosesTheStartAddressAndIsDeleted) {
  struct Case {
    const char* name;
    std::int64_t age;  // negative: written in the future
    std::string path;
    std::string url;
  };
  const Case cases[] = {
      {"fresh", 10, "/desk/a?b=1", "https://console.example:8443/desk/a?b=1"},
      {"900 seconds old", 900, "/desk/a", "https://console.example:8443/desk/a"},
      {"901 seconds old", 901, "/desk/a", "https://console.example:8443/app/"},
      {"future", -600, "/x#frag", "https://console.example:8443/x#frag"},
      {"root", 0, "/", "https://console.example:8443/"},
      {"double slash", 0, "//evil.example/", "https://console.example:8443/app/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.set("VELTO_DESK_URL", "https://console.example:8443/app/");
    // Signed arithmetic lets a negative age produce a later time: -600 writes now plus 600.
    write_resume(static_cast<std::uint64_t>(static_cast<std::int64_t>(now_unix_secs()) - c.age),
                 c.path);
    run();
    ASSERT_TRUE(status);
    EXPECT_EQ(main_options().url, c.url);
    EXPECT_FALSE(std::filesystem::exists(resume_file()));
    // Same order as at the end of a test: release first, then reset, so that TearDown finds fake
    // empty after the last round.
    testing::release_app(*fake);
    fake.reset();
  }
}

TEST_F(SetupTest, NoResumeFileOpensTheBaseAddress) {
  env.set("VELTO_DESK_URL", "https://console.example/start/here");
  run();
  EXPECT_EQ(main_options().url, "https://console.example/start/here");
}

TEST_F(SetupTest, AnEmptyConsoleAddressStopsStartUp) {
  // This style runs the test binary again for each death check instead of only forking, which
  // suits a process that may have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  env.set("VELTO_DESK_URL", "");
  EXPECT_DEATH(run(), "console address");
  // A valid record must not hide the empty address, because the record supplies only a path and
  // the base is still needed.
  write_resume(now_unix_secs(), "/desk");
  EXPECT_DEATH(run(), "console address");
}

TEST_F(SetupTest, WindowCreationFailureIsReturnedAndNothingElseStarts) {
  env.set("VELTO_DESK_EVAL_JS", "probe()");
  write_resume(now_unix_secs(), "/desk");
  // Built here and not through run, because the failing result has to be set between make_fake_app
  // and run_return.
  auto context = testing::test_context();
  context.config.identifier = IDENTIFIER;
  SetupSeams seams;
  seams.spawn = [this](SetupThread kind, std::function<void()> body) {
    spawned.push_back({kind, std::move(body), {}, false});
  };
  fake.emplace(shell::testing::make_fake_app(std::move(context), program_plugins(false),
                                             [this, seams](shell::App& app) {
                                               status = setup_app(app, "Velto Desk", seams);
                                               return shell::Status{};
                                             }));
  fake->backend->create_window_result = shell::fail("no display");
  fake->app.run_return(nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "no display");
  EXPECT_TRUE(spawned.empty());
  EXPECT_TRUE(fake->backend->commands.empty());
  // PendingUpdate is registered before the window is attempted, so it remains; the LastDeepLink
  // step comes later and is not reached.
  EXPECT_NE(fake->handle().try_state<PendingUpdate>(), nullptr);
  EXPECT_EQ(fake->handle().try_state<LastDeepLink>(), nullptr);
  // Choosing the start address consumes the record before the window is created, so the file is
  // gone although no window opened.
  EXPECT_FALSE(std::filesystem::exists(resume_file()));
}

TEST_F(SetupTest, DeveloperScriptThreadEvaluatesItsScriptInMain) {
  struct Case {
    std::optional<std::string> script;
    bool starts;
  };
  // An empty script still counts as set and starts the thread, while bytes that are not UTF-8 are
  // treated like an absent variable.
  const Case cases[] = {
      {"document.title", true},
      {"", true},
      {"\xff\xfe", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.value_or("<absent>"));
    if (c.script) {
      env.set("VELTO_DESK_EVAL_JS", *c.script);
    } else {
      env.unset("VELTO_DESK_EVAL_JS");
    }
    // The body runs on the test's own thread below, so the default delay of 8 seconds would stall
    // each case.
    env.set("VELTO_DESK_EVAL_DELAY", "0");
    // The list outlives each app, and an entry from the previous case would satisfy the search
    // below.
    spawned.clear();
    run();
    auto kinds = spawned_kinds();
    bool started =
        std::find(kinds.begin(), kinds.end(), SetupThread::DeveloperScript) != kinds.end();
    EXPECT_EQ(started, c.starts);
    if (started) {
      // The script thread is requested before the updater, so it is the first entry.
      spawned.front().body();
      fake->backend->drain();
      ASSERT_EQ(fake->backend->evaluated.size(), 1u);
      EXPECT_EQ(fake->backend->evaluated[0],
                (std::pair<std::string, std::string>{"main", *c.script}));
    }
    testing::release_app(*fake);
    fake.reset();
  }
}

TEST_F(SetupTest, UpdaterThreadByVariantAndNoUpdateVariable) {
  struct Case {
    const char* name;
    bool dev;
    std::optional<std::string> no_update;
    bool updater;
  };
  // Setting the variable is enough to turn the updater off, even with an empty value. The bytes c3
  // 28 are not valid UTF-8, because 28 cannot continue the sequence that c3 opens, and count as
  // unset. The development variant has no updater either way.
  const Case cases[] = {
      {"production", false, std::nullopt, true},
      {"production, no update", false, "1", false},
      {"production, no update empty", false, "", false},
      {"production, no update not Unicode", false, "\xc3\x28", true},
      {"development", true, std::nullopt, false},
      {"development, no update not Unicode", true, "\xc3\x28", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.no_update) {
      env.set("VELTO_DESK_NO_UPDATE", *c.no_update);
    } else {
      env.unset("VELTO_DESK_NO_UPDATE");
    }
    spawned.clear();
    run(c.dev);
    EXPECT_EQ(spawned_kinds(), c.updater ? std::vector<SetupThread>{SetupThread::Updater}
                                         : std::vector<SetupThread>{});
    testing::release_app(*fake);
    fake.reset();
  }
}

TEST_F(SetupTest, DevelopmentVariantPrefixesTheInjectedScript) {
  run(true);
  const auto& scripts = main_options().initialization_scripts;
  ASSERT_EQ(scripts.size(), 1u);
  std::string prefix = "window.__veltoAppVariant='dev';";
  ASSERT_TRUE(scripts[0].starts_with(prefix));
  // Apart from the assignment in front, the script must equal the production one; the assignment
  // comes first so that the rest can read it.
  EXPECT_EQ(scripts[0].substr(prefix.size()), injected_script_for_variant(false));
}

}  // namespace
}  // namespace velto_desk
