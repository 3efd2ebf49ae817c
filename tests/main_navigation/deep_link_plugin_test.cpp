/*
 * Runs the deep link plugin inside a fake application and checks which addresses it accepts, keeps
 * as current links and emits as DEEP_LINK_EVENT. A test fills launch_urls and steps on the backend
 * first; run_return then performs the setup callback and plays the steps, while listeners and
 * steps collect what happened. The last test connects the plugin to velto_desk's handlers and
 * follows addresses as far as the window commands.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deep_link.h"
#include "shell/plugins/deep_link.h"
#include "test_support.h"

namespace {

using Links = std::optional<std::vector<std::string>>;

// Gives the plugin the settings {"desktop": {"schemes": [...]}}. A braced list such as
// {"veltodesk"} becomes a JSON array on its way into the parameter.
shell::Context context_with_schemes(nlohmann::json schemes) {
  shell::Context context;
  context.config.plugins["deep-link"] = {{"desktop", {{"schemes", std::move(schemes)}}}};
  return context;
}

std::vector<std::unique_ptr<shell::Plugin>> deep_link_only() {
  // Filled with push_back because an initializer list would have to copy the unique_ptr.
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(shell::deep_link_plugin());
  return plugins;
}

// Reading can fail, and a successful read can still hold no links. A failure is reported here and
// then counts as no links, so callers compare a single optional.
Links current(const shell::AppHandle& app) {
  auto links = shell::current_deep_links(app);
  EXPECT_TRUE(links);
  return links.value_or(Links{});
}

TEST(DeepLinkPlugin, SettingsOfTheWrongShapeFailTheSetUp) {
  auto app = velto_test::make_app();
  // Each entry is wrong at one level: the settings are not an object, desktop is missing or not an
  // object, schemes is missing or a plain string, or a scheme is a number or empty. Each gets a
  // new plugin, so no case builds on the one before.
  for (const auto& settings : {
           nlohmann::json::array(),
           nlohmann::json("veltodesk"),
           nlohmann::json::object(),
           nlohmann::json{{"desktop", "veltodesk"}},
           nlohmann::json{{"desktop", nlohmann::json::object()}},
           nlohmann::json{{"desktop", {{"schemes", "veltodesk"}}}},
           nlohmann::json{{"desktop", {{"schemes", {"veltodesk", 1}}}}},
           nlohmann::json{{"desktop", {{"schemes", {""}}}}},
       }) {
    EXPECT_FALSE(shell::deep_link_plugin()->setup(app.handle(), &settings)) << settings.dump();
  }
  nlohmann::json good = {{"desktop", {{"schemes", {"veltodesk"}}}}};
  EXPECT_TRUE(shell::deep_link_plugin()->setup(app.handle(), &good));
}

TEST(DeepLinkPlugin, LaunchAddressesAreTheCurrentLinksDuringSetup) {
  Links seen_in_setup;
  auto app = shell::testing::make_fake_app(context_with_schemes({"veltodesk"}), deep_link_only(),
                                           [&](shell::App& app) -> shell::Status {
                                             seen_in_setup = current(app.handle());
                                             return {};
                                           });
  // Before the run the read already succeeds but finds no links.
  EXPECT_EQ(current(app.handle()), std::nullopt);
  // Set after make_fake_app has returned and still seen by the setup callback, because that
  // callback runs inside run_return.
  app.backend->launch_urls = {"veltodesk://auth?error=x"};
  app.app.run_return([](const auto&, const auto&) {});
  EXPECT_EQ(seen_in_setup, (std::vector<std::string>{"veltodesk://auth?error=x"}));
}

// The listener records payloads for the whole run, while the current links are read both between
// the two batches and after the end.
TEST(DeepLinkPlugin, LaterAddressesAreEmittedAndReplaceTheCurrentLinks) {
  std::vector<std::string> payloads;
  auto app = shell::testing::make_fake_app(
      context_with_schemes({"veltodesk"}), deep_link_only(), [&](shell::App& app) -> shell::Status {
        app.handle().listen_event(shell::DEEP_LINK_EVENT,
                                  [&](const std::string& payload) { payloads.push_back(payload); });
        return {};
      });
  app.backend->launch_urls = {"veltodesk://auth?first"};
  app.backend->steps.push_back([](shell::BackendHost& host) {
    // Two of the five remain: https and veltodesk-dev are other schemes, "not a url" does not
    // parse, and VELTODESK is accepted and comes out in lower case.
    host.on_open_urls({"veltodesk://auth?a", "https://elsewhere.example/", "VELTODESK://auth?b",
                       "not a url", "veltodesk-dev://auth?c"});
  });
  Links after_first;
  // Runs between the two batches, so it sees the links as the first batch left them.
  app.backend->steps.push_back([&](shell::BackendHost&) { after_first = current(app.handle()); });
  // Nothing of ours: no event, and the current links stay.
  app.backend->steps.push_back(
      [](shell::BackendHost& host) { host.on_open_urls({"https://elsewhere.example/"}); });
  app.app.run_return([](const auto&, const auto&) {});

  // One event carries the whole first batch. ASSERT stops the test here, because payloads[0] is
  // read next.
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(payloads[0]),
            nlohmann::json({"veltodesk://auth?a", "veltodesk://auth?b"}));
  std::vector<std::string> expected = {"veltodesk://auth?a", "veltodesk://auth?b"};
  EXPECT_EQ(after_first, expected);
  // Same links as after the first batch, so a batch with no accepted address does not clear them.
  EXPECT_EQ(current(app.handle()), expected);
}

TEST(DeepLinkPlugin, EveryConfiguredSchemeIsAccepted) {
  std::vector<std::string> payloads;
  // The mixed case "VeltoDesk-Dev" in the settings still matches veltodesk-dev, so case is ignored
  // on that side too.
  auto app = shell::testing::make_fake_app(
      context_with_schemes({"veltodesk", "VeltoDesk-Dev"}), deep_link_only(),
      [&](shell::App& app) -> shell::Status {
        app.handle().listen_event(shell::DEEP_LINK_EVENT,
                                  [&](const std::string& payload) { payloads.push_back(payload); });
        return {};
      });
  app.backend->steps.push_back([](shell::BackendHost& host) {
    // veltodesk-x starts with a configured scheme but is not equal to one, so it is dropped. The
    // others keep their order of arrival, not the order of the settings.
    host.on_open_urls({"veltodesk-dev://auth?a", "veltodesk://auth?b", "veltodesk-x://auth"});
  });
  app.app.run_return([](const auto&, const auto&) {});
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(payloads[0]),
            nlohmann::json({"veltodesk-dev://auth?a", "veltodesk://auth?b"}));
}

TEST(DeepLinkPlugin, WithoutSettingsEveryUrlIsPassedOn) {
  std::vector<std::string> payloads;
  // An empty context has no deep-link entry at all. That is allowed and turns off the scheme
  // filter, unlike settings of the wrong shape, which fail the setup.
  auto app =
      shell::testing::make_fake_app({}, deep_link_only(), [&](shell::App& app) -> shell::Status {
        app.handle().listen_event(shell::DEEP_LINK_EVENT,
                                  [&](const std::string& payload) { payloads.push_back(payload); });
        return {};
      });
  app.backend->steps.push_back([](shell::BackendHost& host) {
    // Parsing still applies: "not a url" is dropped, and the https address gains its closing slash
    // from being written out by the URL parser.
    host.on_open_urls({"veltodesk://auth?a", "not a url", "https://elsewhere.example"});
  });
  app.app.run_return([](const auto&, const auto&) {});
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(payloads[0]),
            nlohmann::json({"veltodesk://auth?a", "https://elsewhere.example/"}));
}

// The whole road through the fake: a launch by a sign-in address, then the
// same address again as an event, then another one.
TEST(DeepLinkPlugin, LaunchAddressIsHandledOnceWhenItArrivesAgain) {
  // The base ends in a slash, yet the expected addresses have only one before "api" and "login".
  velto_test::ScopedEnv base("VELTO_DESK_URL", "https://127.0.0.1:9443/");
  const std::string code(32, 'c');
  const std::string state(16, 's');
  const std::string address = "veltodesk://auth?code=" + code + "&state=" + state;
  std::uint64_t listener = 0;
  auto app = shell::testing::make_fake_app(
      context_with_schemes({"veltodesk"}), deep_link_only(), [&](shell::App& app) -> shell::Status {
        auto handle = app.handle();
        shell::WindowOptions options;
        options.label = "main";
        options.url = "https://127.0.0.1:9443/";
        // The window has to exist before a link is handled, since the commands go to "main".
        if (!handle.create_window(options)) return shell::fail("no window");
        // Registered before the listener and the launch links, because both ways in rely on it to
        // recognise a repeat. Without it the address would be handled once at launch and again as
        // an event.
        handle.register_state(std::make_shared<velto_desk::LastDeepLink>());
        listener =
            handle.listen_event(shell::DEEP_LINK_EVENT, [handle](const std::string& payload) {
              velto_desk::on_deep_link_urls(handle, payload);
            });
        // links is the result of the read and *links the optional list inside, so both are tested
        // before **links is walked.
        if (auto links = shell::current_deep_links(handle); links && *links) {
          for (const auto& link : **links) velto_desk::handle_deep_link(handle, link);
        }
        return {};
      });
  app.backend->launch_urls = {address};
  // The launch address once more, now as an event; it equals the remembered one and adds no
  // commands.
  app.backend->steps.push_back([&](shell::BackendHost& host) { host.on_open_urls({address}); });
  app.backend->steps.push_back([](shell::BackendHost& host) {
    host.on_open_urls({"veltodesk://auth?error=access_denied"});
  });
  app.app.run_return([](const auto&, const auto&) {});
  // The listener holds the application; let it go.
  app.handle().unlisten_event(listener);

  // Eight commands from three arrivals: four for the launch address, none for its repeat, four for
  // the cancelled sign-in.
  std::vector<shell::WindowCommand> expected = {
      shell::command::Navigate{"https://127.0.0.1:9443/api/auth/app/exchange?code=" + code +
                               "&state=" + state},
      shell::command::Show{},
      shell::command::Unminimize{},
      shell::command::SetFocus{},
      shell::command::Navigate{"https://127.0.0.1:9443/login?app_login=cancel"},
      shell::command::Show{},
      shell::command::Unminimize{},
      shell::command::SetFocus{},
  };
  EXPECT_EQ(app.backend->commands_for("main"), expected);
}

}  // namespace
