// The notification plugin against a mock notification server on a private
// session bus.
#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "plugins/notification/notification_args.h"
#include "session_bus_fixture.h"
#include "shell/plugins/notification.h"
#include "velto_build_config.h"

namespace bridge_test {
namespace {

// The real plugin in place of the echo one. The vector is built anew for each application because
// it owns its plugins and is moved in.
std::vector<std::unique_ptr<shell::Plugin>> notification_plugins() {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(shell::notification_plugin());
  return plugins;
}

class NotificationPluginTest : public ::testing::Test {
 protected:
  // The order matters: bus_ has already set the session address as a member, the server must own
  // its name before the first call, and the application comes last.
  void SetUp() override {
    ASSERT_TRUE(bus_.ok()) << "no private session bus";
    ASSERT_TRUE(bus_.start_notification_server()) << "the mock server did not start";
    app_ = std::make_unique<BridgeApp>(program_table(), notification_plugins());
  }

  // Sends from the production origin, which the program's table grants, so a refusal in these
  // tests comes from the plugin and not from the table.
  nlohmann::json call(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    return app_->send({production_origin(), "plugin:notification|" + command, std::move(args)});
  }

  // The titles and bodies the server was asked to show, oldest first.
  std::vector<std::pair<std::string, std::string>> shown() {
    // Arguments 3 and 4 of Notify are the summary and the body; 0 is the application name and 6
    // the hints.
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& arguments : bus_.method_calls("Notify")) {
      result.emplace_back(string_argument(arguments.get(), 3), string_argument(arguments.get(), 4));
    }
    return result;
  }

  // Asks the plugin, not the server, so it shows what the plugin believes is still on screen. The
  // ids keep the order of the answer.
  nlohmann::json active_ids() {
    auto active = call("get_active");
    EXPECT_TRUE(active.contains("ok")) << active;
    auto ids = nlohmann::json::array();
    for (const auto& entry : active["ok"]) ids.push_back(entry["id"]);
    return ids;
  }

  PrivateSessionBus bus_;
  // Declared after bus_ and so destroyed before it: the application goes away while its bus is
  // still running.
  std::unique_ptr<BridgeApp> app_;
};

TEST_F(NotificationPluginTest, ANotificationReachesTheServerWithTitleBodyAndName) {
  EXPECT_EQ(call("notify", {{"title", "새 메시지"}, {"body", "Jun: \"hello\" <b>there</b>"}}),
            nlohmann::json({{"ok", nullptr}}));
  EXPECT_EQ(call("show", {{"title", "Second"}}), nlohmann::json({{"ok", nullptr}}));
  // Quotes and markup arrive unchanged, and a notification without a body is sent with an empty
  // one.
  EXPECT_EQ(shown(), (std::vector<std::pair<std::string, std::string>>{
                         {"새 메시지", "Jun: \"hello\" <b>there</b>"}, {"Second", ""}}));
  auto calls = bus_.method_calls("Notify");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(string_argument(calls[0].get(), 0), "Velto Desk");
  // The hints name the desktop file, so the server shows its name and icon.
  shell::glib::VariantPtr boxed(g_variant_get_child_value(calls[0].get(), 6));
  // Every recorded argument is boxed in a variant of its own, so the dictionary has to be
  // unwrapped before a key can be looked up.
  shell::glib::VariantPtr hints(g_variant_get_variant(boxed.get()));
  // Borrowed from hints, so it is valid only while hints lives.
  const gchar* entry = nullptr;
  ASSERT_TRUE(g_variant_lookup(hints.get(), "desktop-entry", "&s", &entry));
  EXPECT_EQ(std::string(entry), std::string(velto_desk::build_config::APP_IDENTIFIER));
}

TEST_F(NotificationPluginTest, ActiveNotificationsAreTheOnesTheServerStillShows) {
  call("notify", {{"title", "one"}, {"body", "1"}});
  call("notify", {{"title", "two"}});
  auto active = call("get_active");
  ASSERT_EQ(active["ok"].size(), 2u) << active;
  EXPECT_EQ(active["ok"][0]["title"], "one");
  EXPECT_EQ(active["ok"][0]["body"], "1");
  EXPECT_EQ(active["ok"][1]["title"], "two");
  // The server assigns the ids, so the test reads them back instead of assuming numbers.
  auto first = active["ok"][0]["id"].get<std::uint32_t>();
  auto second = active["ok"][1]["id"].get<std::uint32_t>();

  // The user dismisses the first one at the server.
  bus_.close_as_server(first);
  // The plugin learns of the dismissal through a signal from the server, which arrives some time
  // after the close call returns; hence the repeated question.
  ASSERT_TRUE(spin_until([&] { return active_ids() == nlohmann::json::array({second}); }))
      << active_ids();

  // The page removes the second.
  EXPECT_EQ(call("remove_active", {{"notifications", {{{"id", second}}}}}),
            nlohmann::json({{"ok", nullptr}}));
  EXPECT_EQ(active_ids(), nlohmann::json::array());
  // One of the two is the test's own close_as_server, which the mock records like any other call;
  // the other comes from remove_active.
  EXPECT_EQ(bus_.method_calls("CloseNotification").size(), 2u);
}

TEST_F(NotificationPluginTest, OnlyOwnNotificationsAreClosed) {
  call("notify", {{"title", "ours"}});
  // The id is taken from the plugin's list so that ours + 100 is sure to differ from it.
  auto ours = active_ids()[0].get<std::uint32_t>();
  // Ids of other applications' notifications, or ones already gone.
  EXPECT_EQ(call("cancel", {{"notifications", {ours + 100, 0, 4242}}}),
            nlohmann::json({{"ok", nullptr}}));
  // Unknown ids are passed over without an error and without a call to the server, so the page
  // cannot close what another application shows.
  EXPECT_TRUE(bus_.method_calls("CloseNotification").empty());
  // The same command with the plugin's own id does reach the server, which proves that the empty
  // result above was due to the ids.
  EXPECT_EQ(call("cancel", {{"notifications", {ours}}}), nlohmann::json({{"ok", nullptr}}));
  EXPECT_EQ(bus_.method_calls("CloseNotification").size(), 1u);
  EXPECT_EQ(active_ids(), nlohmann::json::array());
}

TEST_F(NotificationPluginTest, ABatchShowsEachOrNoneWhenOneIsInvalid) {
  EXPECT_EQ(call("batch", {{"notifications", {{{"title", "a"}}, {{"title", "b"}, {"body", "B"}}}}}),
            nlohmann::json({{"ok", nullptr}}));
  // The batch is shown in the order given, and "a", which has no body, gets an empty one.
  EXPECT_EQ(shown(), (std::vector<std::pair<std::string, std::string>>{{"a", ""}, {"b", "B"}}));
  // The valid "c" stands before the scheduled "d", so showing entries one by one while checking
  // them would let "c" through.
  auto refused =
      call("batch",
           {{"notifications", {{{"title", "c"}}, {{"title", "d"}, {"schedule", {{"at", 1}}}}}}});
  EXPECT_EQ(refused, nlohmann::json({{"error", shell::notification::SCHEDULE_UNSUPPORTED_TEXT}}));
  // Still the two from the first batch: the whole list is checked before anything is shown.
  EXPECT_EQ(shown().size(), 2u);
  // An empty batch is a success with nothing to do, not an error.
  EXPECT_EQ(call("batch", {{"notifications", nlohmann::json::array()}}),
            nlohmann::json({{"ok", nullptr}}));
}

TEST_F(NotificationPluginTest, WhatTheDesktopCannotDoIsRefusedClearly) {
  EXPECT_EQ(call("notify", {{"title", "later"}, {"schedule", {{"interval", "day"}}}}),
            nlohmann::json({{"error", shell::notification::SCHEDULE_UNSUPPORTED_TEXT}}));
  // Scheduling is refused, so nothing can be pending and the list is empty.
  EXPECT_EQ(call("get_pending"), nlohmann::json({{"ok", nlohmann::json::array()}}));
  // No title, a title that is a number, and a body that is a number beside a valid title.
  for (const auto& args : {nlohmann::json::object(), nlohmann::json({{"title", 5}}),
                           nlohmann::json({{"title", "t"}, {"body", 5}})}) {
    EXPECT_TRUE(call("notify", args).contains("error")) << args;
  }
  // Looks at the server once after all the refusals, so a notification shown in spite of an error
  // answer would be caught here.
  EXPECT_TRUE(shown().empty());
}

TEST_F(NotificationPluginTest, PermissionIsAlwaysGranted) {
  // This command answers with a boolean, while the three below answer with the permission's name
  // as a string.
  EXPECT_EQ(call("is_permission_granted"), nlohmann::json({{"ok", true}}));
  for (const std::string command :
       {"request_permission", "permission_state", "check_permissions"}) {
    EXPECT_EQ(call(command), nlohmann::json({{"ok", "granted"}})) << command;
  }
}

TEST_F(NotificationPluginTest, ChannelsActionTypesAndListenersAreKept) {
  nlohmann::json news = {{"id", "news"}, {"name", "News"}, {"importance", 3}};
  nlohmann::json chat = {{"id", "chat"}, {"name", "Chat"}};
  EXPECT_EQ(call("create_channel", news), nlohmann::json({{"ok", nullptr}}));
  EXPECT_EQ(call("create_channel", chat), nlohmann::json({{"ok", nullptr}}));
  // "chat" is listed before "news" although it was created second, so the list does not follow the
  // order of creation.
  EXPECT_EQ(call("list_channels"), nlohmann::json({{"ok", {chat, news}}}));
  EXPECT_EQ(call("delete_channel", {{"id", "chat"}}), nlohmann::json({{"ok", nullptr}}));
  EXPECT_EQ(call("list_channels"), nlohmann::json({{"ok", {news}}}));
  // The id is what delete_channel goes by, so a channel without one is refused.
  EXPECT_TRUE(call("create_channel", {{"name", "no id"}}).contains("error"));

  EXPECT_EQ(call("register_action_types", {{"types", {{{"id", "reply"}}}}}),
            nlohmann::json({{"ok", nullptr}}));
  // The types must come as a list; a bare string is an error.
  EXPECT_TRUE(call("register_action_types", {{"types", "reply"}}).contains("error"));
  EXPECT_EQ(call("register_listener", {{"event", "actionPerformed"}, {"handler", 3}}),
            nlohmann::json({{"ok", nullptr}}));
  // Uses the same event and handler number as the registration above.
  EXPECT_EQ(call("remove_listener", {{"event", "actionPerformed"}, {"handler", 3}}),
            nlohmann::json({{"ok", nullptr}}));
  EXPECT_TRUE(call("register_listener", nlohmann::json::object()).contains("error"));
}

TEST(NotificationPluginNoServer, AFailedNotificationIsAnsweredWithTheReason) {
  // The bus is there but start_notification_server is not called, so the connection succeeds and
  // it is the Notify call that fails.
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.ok());
  BridgeApp app(program_table(), notification_plugins());
  auto answer = app.send({production_origin(), "plugin:notification|notify", {{"title", "t"}}});
  ASSERT_TRUE(answer.contains("error")) << answer;
  // Only the start is compared, because the rest is the reason and its wording is not the plugin's
  // to fix.
  EXPECT_TRUE(answer["error"].get<std::string>().starts_with("could not show the notification"))
      << answer;
  // A notification that could not be shown is not counted as active, and asking for the list still
  // succeeds.
  EXPECT_EQ(app.send({production_origin(), "plugin:notification|get_active"}),
            nlohmann::json({{"ok", nlohmann::json::array()}}));
}

TEST(NotificationPluginPage, ThePageScriptRunsInEveryFrame) {
  // The scripts can be read from a plugin that was never given to an application, so neither a bus
  // nor a server is needed.
  auto plugin = shell::notification_plugin();
  auto scripts = plugin->page_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].frames, shell::ScriptFrames::AllFrames);
  for (const char* command :
       {"plugin:notification|notify", "plugin:notification|request_permission",
        "plugin:notification|is_permission_granted"}) {
    // The script must name the full keys, plugin prefix included, since those are what the bridge
    // checks.
    EXPECT_NE(scripts[0].source.find(command), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace bridge_test
