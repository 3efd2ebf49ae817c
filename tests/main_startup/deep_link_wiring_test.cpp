/*
 * Drives setup_app with the real plugin set over a fake backend and checks which addresses window
 * main is told to open for sign-in links. WiredApp sets the environment, hands launch addresses
 * and later steps to the backend, and runs the loop once in its constructor; the tests then read
 * the recorded Navigate commands. Links given at launch and links sent through on_open_urls end in
 * that same list.
 */
#include <gtest/gtest.h>

#include "app_context.h"
#include "deep_link.h"
#include "setup_app.h"
#include "shell/plugins/deep_link.h"
#include "startup.h"
#include "support.h"

namespace velto_desk {
namespace {

const std::string CODE(40, 'c');
const std::string STATE(20, 's');

std::string sign_in_return(const std::string& code) {
  return "veltodesk://auth?code=" + code + "&state=" + STATE;
}

std::string exchange(const std::string& code) {
  return "https://console.example/api/auth/app/exchange?code=" + code + "&state=" + STATE;
}

// setup_app over the test double with the real plugins; the given steps
// run after setup.
struct WiredApp {
  explicit WiredApp(std::vector<std::string> launch_urls,
                    std::vector<std::function<void(shell::BackendHost&)>> steps = {}) {
    env.set("XDG_DATA_HOME", home.path().string());
    env.set("XDG_CONFIG_HOME", home.path().string());
    env.set("VELTO_DESK_URL", "https://console.example/");
    env.unset("VELTO_DESK_EVAL_JS");
    auto context = testing::test_context();
    context.config.identifier = "com.velto.desk.test";
    SetupSeams seams;
    // Thread bodies are dropped, so no updater or script thread runs behind these tests.
    seams.spawn = [](SetupThread, std::function<void()>) {};
    fake.emplace(shell::testing::make_fake_app(
        std::move(context), program_plugins(false),
        [seams](shell::App& app) { return setup_app(app, "Velto Desk", seams); }));
    // Both lists must be in place before run_return, because setup and the steps happen inside
    // that call.
    fake->backend->launch_urls = std::move(launch_urls);
    fake->backend->steps = std::move(steps);
    fake->app.run_return(nullptr);
  }
  ~WiredApp() { testing::release_app(*fake); }

  std::vector<std::string> navigations() const {
    std::vector<std::string> urls;
    for (const auto& command : fake->backend->commands_for("main")) {
      // Window main also receives placement commands such as Show, so the other kinds are skipped.
      if (auto* navigate = std::get_if<shell::command::Navigate>(&command)) {
        urls.push_back(navigate->url);
      }
    }
    return urls;
  }

  // Members are destroyed in reverse order, so the app goes before the environment and the
  // directory it was set up with.
  testing::TempDir home;
  testing::ScopedEnv env;
  std::optional<shell::testing::FakeApp> fake;
};

TEST(DeepLinkWiring, LaunchAddressesAreHandledInOrderDuringSetup) {
  std::string second(33, 'd');
  WiredApp app({sign_in_return(CODE), sign_in_return(second)});
  EXPECT_EQ(app.navigations(), (std::vector<std::string>{exchange(CODE), exchange(second)}));
}

TEST(DeepLinkWiring, AddressesOpenedLaterArriveThroughTheSubscription) {
  std::string later(50, 'L');
  WiredApp app({sign_in_return(CODE)},
               {[&](shell::BackendHost& host) { host.on_open_urls({sign_in_return(CODE)}); },
                [&](shell::BackendHost& host) { host.on_open_urls({sign_in_return(later)}); }});
  // The repeat of the launch address is ignored.
  EXPECT_EQ(app.navigations(), (std::vector<std::string>{exchange(CODE), exchange(later)}));
}

}  // namespace
}  // namespace velto_desk
