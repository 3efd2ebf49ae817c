// The table the program hands the shell: its keys, grants, patterns and
// scopes, and that a pattern that does not parse stops the build.
#include <gtest/gtest.h>

#include "access_control_table.h"
#include "velto_build_config.h"
#include "web/url.h"

namespace {

std::string origin_of(std::string_view url) { return web::Url::parse(url)->origin(); }

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// build the test is already marked failed, and callers get an empty table instead of a null
// pointer.
std::shared_ptr<const shell::AccessControlTable> table() {
  auto built = velto_desk::build_access_control_table();
  EXPECT_TRUE(built.has_value()) << built.error().message;
  return built ? *built : std::make_shared<const shell::AccessControlTable>();
}

// An address that does not parse counts as no match, so a negative check says something about the
// pattern only when its address is well formed.
bool matches(const web::UrlPattern& pattern, const std::string& url) {
  auto parsed = web::Url::parse(url);
  return parsed && pattern.test(*parsed);
}

// Comparing whole vectors catches a missing key, an extra key and a changed order alike. A newly
// granted command therefore needs its line here at its sorted place, as "notify" stands before
// "permission_state".
TEST(AccessControlTable, HoldsExactlyTheGrantedKeysInByteOrder) {
  const std::vector<std::string> expected = {
      "plugin:app|version",
      "plugin:notification|batch",
      "plugin:notification|cancel",
      "plugin:notification|check_permissions",
      "plugin:notification|create_channel",
      "plugin:notification|delete_channel",
      "plugin:notification|get_active",
      "plugin:notification|get_pending",
      "plugin:notification|is_permission_granted",
      "plugin:notification|list_channels",
      "plugin:notification|notify",
      "plugin:notification|permission_state",
      "plugin:notification|register_action_types",
      "plugin:notification|register_listener",
      "plugin:notification|remove_active",
      "plugin:notification|remove_listener",
      "plugin:notification|request_permission",
      "plugin:notification|show",
      "plugin:opener|open_url",
      "plugin:window|internal_toggle_maximize",
      "plugin:window|set_badge_count",
      "plugin:window|start_dragging",
      "plugin:window|toggle_maximize",
  };
  std::vector<std::string> keys;
  auto built = table();
  for (const auto& [key, grants] : built->allowed) keys.push_back(key);
  EXPECT_EQ(keys, expected);
}

TEST(AccessControlTable, EveryKeyHasTheSameThreeGrantsForWindowMain) {
  const std::string development =
      origin_of(velto_desk::build_config::DEVELOPMENT_CONSOLE_URL) + "/*";
  const std::string production = origin_of(velto_desk::build_config::PRODUCTION_CONSOLE_URL) + "/*";
  auto built = table();
  for (const auto& [key, grants] : built->allowed) {
    // The position of a grant carries meaning here: 0 is local, 1 the development console, 2 the
    // production console. The assertion stops the test before a shorter list is indexed.
    ASSERT_EQ(grants.size(), 3u) << key;
    EXPECT_EQ(grants[0].origin.kind, shell::OriginRule::Kind::Local) << key;
    EXPECT_FALSE(grants[0].origin.pattern.has_value()) << key;
    EXPECT_EQ(grants[1].origin.kind, shell::OriginRule::Kind::Remote) << key;
    EXPECT_EQ(grants[1].origin.pattern_source, development) << key;
    EXPECT_EQ(grants[2].origin.kind, shell::OriginRule::Kind::Remote) << key;
    EXPECT_EQ(grants[2].origin.pattern_source, production) << key;
    for (const auto& grant : grants) {
      ASSERT_EQ(grant.windows.size(), 1u) << key;
      EXPECT_EQ(grant.windows[0].source(), "main") << key;
      // The window pattern is an exact, case-sensitive name: neither "Main" nor the longer "main2"
      // may pass.
      EXPECT_TRUE(grant.windows[0].matches("main"));
      EXPECT_FALSE(grant.windows[0].matches("Main"));
      EXPECT_FALSE(grant.windows[0].matches("main2"));
      EXPECT_TRUE(grant.webviews.empty()) << key;
      EXPECT_FALSE(grant.scope.has_value()) << key;
    }
  }
}

TEST(AccessControlTable, ConsolePatternsMatchTheirOriginOnAnyPageOnly) {
  auto built = table();
  // One key is enough, because the test above requires the same three origins under every key.
  const auto& grants = built->allowed.at("plugin:app|version");
  for (const auto& [grant, console] :
       {std::pair{&grants[1], std::string(velto_desk::build_config::DEVELOPMENT_CONSOLE_URL)},
        std::pair{&grants[2], std::string(velto_desk::build_config::PRODUCTION_CONSOLE_URL)}}) {
    const auto& pattern = *grant->origin.pattern;
    const auto url = *web::Url::parse(console);
    const std::string hostname = url.hostname();
    // The console's own port when it names one, else the default only.
    const std::string port = url.port();
    const std::string host = url.host();
    EXPECT_EQ(pattern.protocol(), "https");
    EXPECT_EQ(pattern.hostname(), hostname);
    EXPECT_EQ(pattern.port(), port);
    EXPECT_EQ(pattern.pathname(), "/*");
    EXPECT_EQ(pattern.search(), "*");
    EXPECT_EQ(pattern.hash(), "*");
    for (const auto& page :
         {"https://" + host + "/", "https://" + host,
          "https://" + host + "/settings/profile?tab=2#top", "https://" + host + "/?"}) {
      EXPECT_TRUE(matches(pattern, page)) << page;
    }
    // Picks a port that surely differs from the console's: 8444 when the console itself uses 8443,
    // otherwise 8443.
    const std::string other_port = port == "8443" ? "8444" : "8443";
    // These addresses depart from the console's in scheme, port or host. The two host cases put a
    // label in front of the name and a foreign domain behind it, which a loose prefix or suffix
    // comparison would let through.
    for (const auto& page : {"http://" + host + "/", "https://" + hostname + ":" + other_port + "/",
                             "https://evil." + host + "/", "https://" + hostname + ".evil.example/",
                             "wss://" + host + "/"}) {
      EXPECT_FALSE(matches(pattern, page)) << page;
    }
    // URL parsing drops 443 from an https address, so it equals the pattern's empty port. With an
    // explicit console port the same address would be a different origin, hence the condition.
    if (port.empty()) {
      EXPECT_TRUE(matches(pattern, "https://" + hostname + ":443/x"));
    }
  }
}

TEST(AccessControlTable, NothingIsDeniedScopedOrLeftToTheApplication) {
  auto built = table();
  EXPECT_TRUE(built->denied.empty());
  EXPECT_TRUE(built->command_scopes.empty());
  EXPECT_FALSE(built->has_app_table);
}

TEST(AccessControlTable, TheOpenerMayOpenMailTelephoneAndWebAddresses) {
  auto built = table();
  ASSERT_EQ(built->global_scopes.size(), 1u);
  const auto& opener = built->global_scopes.at("opener");
  // The comparison covers order as well as content, so reordering the allowed addresses fails the
  // test too.
  EXPECT_EQ(opener.allow,
            (std::vector<nlohmann::json>{nlohmann::json::object({{"url", "mailto:*"}}),
                                         nlohmann::json::object({{"url", "tel:*"}}),
                                         nlohmann::json::object({{"url", "http://*"}}),
                                         nlohmann::json::object({{"url", "https://*"}})}));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(AccessControlTable, PatternsAreCompletedBeforeTheyAreBuilt) {
  struct Case {
    std::string source;
    std::string pathname, search, hash, port;
  };
  const std::vector<Case> cases = {
      {"https://a.example", "*", "*", "*", ""},
      {"https://a.example/", "*", "*", "*", ""},
      {"https://a.example/*", "/*", "*", "*", ""},
      {"https://a.example/app?", "/app", "*", "*", ""},
      {"https://a.example/app#", "/app", "*", "*", ""},
      {"https://a.example/app?x=1#top", "/app", "x=1", "top", ""},
      {"https://a.example:8443/*", "/*", "*", "*", "8443"},
  };
  for (const auto& c : cases) {
    auto pattern = velto_desk::parse_origin_pattern(c.source);
    ASSERT_TRUE(pattern.has_value()) << c.source << ": " << pattern.error().message;
    EXPECT_EQ(pattern->pathname(), c.pathname) << c.source;
    EXPECT_EQ(pattern->search(), c.search) << c.source;
    EXPECT_EQ(pattern->hash(), c.hash) << c.source;
    EXPECT_EQ(pattern->port(), c.port) << c.source;
  }
  // The empty port admits the default port only.
  auto pattern = velto_desk::parse_origin_pattern("https://a.example");
  // The wildcards accept a deep path with query and fragment, while port 444 is refused.
  EXPECT_TRUE(matches(*pattern, "https://a.example/deep/path?q#h"));
  EXPECT_FALSE(matches(*pattern, "https://a.example:444/"));
}

TEST(AccessControlTable, APatternThatDoesNotParseFailsTheBuild) {
  const std::string good = "https://console.example/*";
  for (const std::string bad : {"https://console.example/(", "https://console.example/:id(",
                                "/relative/*", "null/*", "https://[::1/*", ""}) {
    auto first = velto_desk::build_access_control_table(bad, good);
    EXPECT_FALSE(first.has_value()) << bad;
    auto second = velto_desk::build_access_control_table(good, bad);
    // Must hold before error() is read on the next line, since a successful result has no error.
    ASSERT_FALSE(second.has_value()) << bad;
    EXPECT_NE(second.error().message.find("invalid URL pattern"), std::string::npos)
        << second.error().message;
  }
  // The control case: without it, the failures above could be caused by the good pattern.
  EXPECT_TRUE(velto_desk::build_access_control_table(good, good).has_value());
}

TEST(AccessControlTable, AConsoleAddressThatIsNotAUrlHasNoPattern) {
  EXPECT_FALSE(velto_desk::console_origin_pattern("console.example").has_value());
  EXPECT_FALSE(velto_desk::console_origin_pattern("").has_value());
  EXPECT_EQ(velto_desk::console_origin_pattern("https://console.example/app/").value(),
            "https://console.example/*");
  EXPECT_EQ(velto_desk::console_origin_pattern("https://console.example:8443/").value(),
            "https://console.example:8443/*");
  // An opaque origin gives a pattern that does not parse, so the table
  // fails to build rather than granting something unintended.
  EXPECT_EQ(velto_desk::console_origin_pattern("file:///srv/console/").value(), "null/*");
}

}  // namespace
