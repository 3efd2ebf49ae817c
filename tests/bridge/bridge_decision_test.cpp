// Which calls the real table admits, through the bridge as the backend
// drives it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "access_control_table.h"
#include "bridge_fixture.h"
#include "shell/backend.h"

namespace bridge_test {
namespace {

class BridgeDecision : public ::testing::Test {
 protected:
  // The badge command reaches for the session bus; here it finds none, at
  // once, which still shows that the table let the call through.
  void SetUp() override { setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1); }
};

TEST_F(BridgeDecision, EveryGrantedKeyIsAdmittedFromEachGrantedOrigin) {
  BridgeApp app;
  for (const auto& origin :
       {std::string(shell::LOCAL_CONTENT_ORIGIN), development_origin(), production_origin()}) {
    for (auto key : velto_desk::GRANTED_COMMANDS) {
      auto answer = app.send({origin, std::string(key)});
      EXPECT_NE(answer, nlohmann::json({{"error", not_allowed(std::string(key))}}))
          << key << " from " << origin;
    }
  }
  // The plugin commands reached their plugins, with the calling window.
  ASSERT_EQ(app.calls().size(), 3u * 18u);
  EXPECT_EQ(app.calls().front().command_key, "plugin:notification|batch");
  EXPECT_EQ(app.calls().front().window_label, "main");
}

TEST_F(BridgeDecision, AnyPathQueryAndFragmentOfAConsoleOriginIsTheSameOrigin) {
  // Frames report only their origin; whatever page of the console calls,
  // the bridge sees this one value.
  BridgeApp app;
  EXPECT_EQ(app.send({production_origin(), "plugin:app|version"}),
            nlohmann::json({{"ok", "0.2.0"}}));
  EXPECT_EQ(app.send({development_origin(), "plugin:app|version"}),
            nlohmann::json({{"ok", "0.2.0"}}));
}

TEST_F(BridgeDecision, OriginsOutsideTheTableAreRefused) {
  const std::string prod = production_hostname();
  auto plain_http = [](std::string origin) { return "http" + origin.substr(5); };
  const std::vector<std::string> origins = {
      plain_http(production_origin()),  // plain http
      plain_http(development_origin()),
      with_other_port(production_origin()),  // another port
      with_other_port(development_origin()),
      "https://other.example",              // another host
      "https://" + prod + ".evil.example",  // the console host as a prefix
      "https://evil" + prod,
      "https://staging.velto.app",  // where VELTO_DESK_URL may point
      "http://localhost:3000",
      "https://ads.example",      // a cross-origin frame in a console page
      "null",                     // an opaque origin (sandboxed frame, data:)
      "",                         // no Origin reported at all
      production_origin() + "/",  // not a serialised origin
      "https://user@" + production_origin().substr(8),
      "HTTPS://" + production_origin().substr(8),
      std::string(shell::LOCAL_CONTENT_ORIGIN) + "/",
      "velto-local://localhost.evil.example",
      "velto-local://other",
  };
  BridgeApp app;
  for (const auto& origin : origins) {
    for (const std::string key : {"plugin:app|version", "plugin:window|start_dragging",
                                  "plugin:notification|notify", "plugin:opener|open_url"}) {
      EXPECT_EQ(app.send({origin, key, {{"url", "https://example.com"}}}),
                nlohmann::json({{"error", not_allowed(key)}}))
          << key << " from " << origin;
    }
  }
  EXPECT_TRUE(app.calls().empty());
  EXPECT_TRUE(app.backend().commands_for("main").empty());
}

TEST_F(BridgeDecision, KeysAreComparedAsBytes) {
  const std::vector<std::string> keys = {
      "plugin:App|version",           "PLUGIN:app|version",  "plugin:app|Version",
      "plugin:window|Start_Dragging", "plugin:app| version", " plugin:app|version",
      "plugin:app|version ",          "plugin:app |version", "plugin:app|version\n",
      "plugin:app|version|",          "plugin:app",          "",
  };
  BridgeApp app;
  for (const auto& key : keys) {
    EXPECT_EQ(app.send({production_origin(), key}), nlohmann::json({{"error", not_allowed(key)}}))
        << '"' << key << '"';
    // Local content: a key without the exact prefix is an application
    // command, and the application has none.
    auto local = key.starts_with("plugin:") ? not_allowed(key) : "Command " + key + " not found";
    EXPECT_EQ(app.send({shell::LOCAL_CONTENT_ORIGIN, key}), nlohmann::json({{"error", local}}))
        << '"' << key << "\" locally";
  }
  EXPECT_TRUE(app.calls().empty());
}

TEST_F(BridgeDecision, CommandsOutsideTheTableAreRefusedWithTheFullKey) {
  const std::vector<std::string> keys = {
      "plugin:webview|set_webview_zoom",
      "plugin:webview|print",
      "plugin:opener|open_path",
      "plugin:opener|reveal_item_in_dir",
      "plugin:window|close",
      "plugin:window|set_title",
      "plugin:app|name",
      "plugin:event|listen",
      "plugin:path|resolve_directory",
      "plugin:deep-link|get_current",
      "plugin:window-state|save_window_state",
      "plugin:updater|check",
  };
  BridgeApp app;
  for (const auto& origin :
       {std::string(shell::LOCAL_CONTENT_ORIGIN), development_origin(), production_origin()}) {
    for (const auto& key : keys) {
      EXPECT_EQ(app.send({origin, key}), nlohmann::json({{"error", not_allowed(key)}}))
          << key << " from " << origin;
    }
  }
  EXPECT_TRUE(app.calls().empty());
}

TEST_F(BridgeDecision, ApplicationCommandsWithoutThePrefix) {
  BridgeApp app;
  // From a console page the table decides, and it grants none.
  EXPECT_EQ(app.send({production_origin(), "version"}),
            nlohmann::json({{"error", not_allowed("version")}}));
  // Local content reaches the application's own commands, of which there
  // are none.
  EXPECT_EQ(app.send({shell::LOCAL_CONTENT_ORIGIN, "version"}),
            nlohmann::json({{"error", "Command version not found"}}));
}

TEST_F(BridgeDecision, OnlyWindowMainIsGranted) {
  BridgeApp app;
  for (const std::string window : {"settings", "Main", "main ", "mai", "main2", ""}) {
    for (const auto& origin : {std::string(shell::LOCAL_CONTENT_ORIGIN), production_origin()}) {
      // The web view's label does not help: the table names windows only.
      EXPECT_EQ(app.send({origin, "plugin:window|start_dragging", {}, window, "main"}),
                nlohmann::json({{"error", not_allowed("plugin:window|start_dragging")}}))
          << "window \"" << window << "\" from " << origin;
    }
  }
  EXPECT_TRUE(app.backend().commands_for("main").empty());
}

TEST_F(BridgeDecision, TheOriginInTheMessageIsIgnored) {
  BridgeApp app;
  nlohmann::json body = {{"cmd", "plugin:app|version"},
                         {"args", nlohmann::json::object()},
                         {"origin", production_origin()}};
  EXPECT_EQ(app.send_body(body.dump(), "https://other.example"),
            nlohmann::json({{"error", not_allowed("plugin:app|version")}}));
}

}  // namespace
}  // namespace bridge_test
