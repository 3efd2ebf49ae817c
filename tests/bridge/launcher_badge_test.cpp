// The badge count as docks see it: the launcher-entry signal on the
// session bus.
#include <gtest/gtest.h>

#include "bridge/launcher_badge.h"
#include "bridge_fixture.h"
#include "session_bus_fixture.h"
#include "velto_build_config.h"

namespace bridge_test {
namespace {

// Both optionals stay empty when the signal lacks the key, so a missing count can be told apart
// from a count of 0.
struct SeenSignal {
  std::string path;
  std::string app_uri;
  std::optional<std::int64_t> count;
  std::optional<bool> visible;
};

// Has the shape GDBus asks of a signal callback; data is the vector given at subscription. It runs
// when the main context is iterated, so a test sees nothing new until it spins.
void on_update(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
               GVariant* parameters, gpointer data) {
  auto* seen = static_cast<std::vector<SeenSignal>*>(data);
  SeenSignal signal;
  signal.path = path;
  const gchar* uri = nullptr;
  GVariant* properties = nullptr;
  // "&s" lends a pointer into parameters, which is copied into app_uri, while "@a{sv}" hands over
  // a reference that must be dropped below.
  g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
  signal.app_uri = uri;
  gint64 count = 0;
  gboolean visible = FALSE;
  // The lookup also fails when the value has another type: a count sent as a 32-bit integer would
  // leave the optional empty.
  if (g_variant_lookup(properties, "count", "x", &count)) signal.count = count;
  if (g_variant_lookup(properties, "count-visible", "b", &visible)) signal.visible = visible;
  g_variant_unref(properties);
  seen->push_back(signal);
}

class LauncherBadgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.ok()) << "no private session bus";
    // The null filters accept any sender, path and first argument, so a signal with a wrong path
    // is still recorded and fails on its path.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.connection(), nullptr, shell::bridge::LAUNCHER_ENTRY_INTERFACE,
        shell::bridge::LAUNCHER_ENTRY_SIGNAL, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_update,
        &seen_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even after SetUp has failed, when there is no connection to unsubscribe from.
    if (bus_.ok()) g_dbus_connection_signal_unsubscribe(bus_.connection(), subscription_);
  }

  PrivateSessionBus bus_;
  guint subscription_ = 0;
  std::vector<SeenSignal> seen_;
};

TEST_F(LauncherBadgeTest, TheCountReachesTheBusForTheApplicationsDesktopFile) {
  BridgeApp app;
  const std::string identifier(velto_desk::build_config::APP_IDENTIFIER);
  struct Case {
    nlohmann::json args;
    std::int64_t count;
    bool visible;
  };
  // A null count, a missing one and 0 all give count 0 and hide the badge. 120 goes out as it is,
  // without a cap.
  const std::vector<Case> cases = {
      {{{"count", 5}}, 5, true},        {{{"count", 120}}, 120, true},
      {{{"count", nullptr}}, 0, false}, {nlohmann::json::object(), 0, false},
      {{{"count", 0}}, 0, false},
  };
  for (const auto& c : cases) {
    // Emptied for each case so that seen_[0] is this case's signal and not the last one's.
    seen_.clear();
    EXPECT_EQ(app.send({production_origin(), "plugin:window|set_badge_count", c.args}),
              nlohmann::json({{"ok", nullptr}}))
        << c.args;
    // The answer and the signal travel separately, so the signal may still be on its way once send
    // has returned.
    ASSERT_TRUE(spin_until([this] { return !seen_.empty(); })) << c.args;
    EXPECT_EQ(seen_[0].path, shell::bridge::launcher_object_path(identifier));
    EXPECT_EQ(seen_[0].app_uri, "application://" + identifier + ".desktop");
    EXPECT_EQ(seen_[0].count, c.count) << c.args;
    EXPECT_EQ(seen_[0].visible, c.visible) << c.args;
  }
}

TEST_F(LauncherBadgeTest, ACountThatIsNotAnIntegerIsRefusedAndNothingIsSent) {
  BridgeApp app;
  // The last value is 2^64 - 1: an integer, but too large for the signed 64-bit count. The others
  // are a string, a fraction, a boolean and an array.
  for (const nlohmann::json& count :
       {nlohmann::json("5"), nlohmann::json(1.5), nlohmann::json(true), nlohmann::json::array({1}),
        nlohmann::json(18446744073709551615ull)}) {
    auto answer =
        app.send({production_origin(), "plugin:window|set_badge_count", {{"count", count}}});
    ASSERT_TRUE(answer.contains("error")) << count;
    EXPECT_NE(answer["error"].get<std::string>().find("count"), std::string::npos);
  }
  // Absence can only be shown by waiting, so the full 300 ms pass here when the test succeeds.
  EXPECT_FALSE(spin_until([this] { return !seen_.empty(); }, 300));
}

TEST(LauncherBadgePath, ObjectPathsAreMadeFromTheIdentifier) {
  // Each dot starts a new path element. The hyphen becomes an underscore because object paths
  // allow only ASCII letters, digits and underscores, and empty elements are dropped, so
  // "com..velto." gives two elements before "launcher".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"com.velto.desk", "/com/velto/desk/launcher"},
      {"com.velto.desk.dev", "/com/velto/desk/dev/launcher"},
      {"com.velto-app.desk", "/com/velto_app/desk/launcher"},
      {"com..velto.", "/com/velto/launcher"},
      {"", "/launcher"},
  };
  for (const auto& [identifier, path] : cases) {
    EXPECT_EQ(shell::bridge::launcher_object_path(identifier), path) << identifier;
    EXPECT_TRUE(g_variant_is_object_path(path.c_str())) << path;
  }
}

TEST(LauncherBadgeNoBus, WithoutASessionBusTheCallFails) {
  // Set before the application is made, so that no earlier address is there for it to find.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  BridgeApp app;
  auto answer = app.send({production_origin(), "plugin:window|set_badge_count", {{"count", 1}}});
  ASSERT_TRUE(answer.contains("error"));
  EXPECT_NE(answer["error"].get<std::string>().find("session bus unavailable"), std::string::npos);
}

}  // namespace
}  // namespace bridge_test
