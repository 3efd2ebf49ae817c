/*
 * Checks the context built at startup, from the configuration and plugin settings to the package
 * data, pages and icon, and the parser for package versions. The cases build their own context and
 * assert that this succeeded before they read it, because the result holds either a context or an
 * error. Values that depend on the deployment are compared with the build configuration. The
 * others are written out here, so a change to one of them in the program needs the same change in
 * these cases.
 */
#include <gtest/gtest.h>

#include "app_context.h"
#include "embedded_pages.h"
#include "velto_build_config.h"

namespace velto_desk {
namespace {

TEST(AppContext, ConfigurationRecord) {
  // Building works without pages, which this case does not look at.
  auto context = build_app_context(nullptr);
  ASSERT_TRUE(context) << context.error().message;
  const auto& config = context->config;
  EXPECT_EQ(config.product_name, "Velto Desk");
  EXPECT_EQ(config.version, "0.2.0");
  EXPECT_EQ(config.identifier, build_config::APP_IDENTIFIER);
  EXPECT_EQ(config.frontend_dist, "../dist");
  EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{
                                     "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                     "icons/icon.icns", "icons/icon.png", "icons/icon.ico"}));
  EXPECT_TRUE(config.app.macos_private_api);
  EXPECT_FALSE(config.app.with_global_script_api);
  EXPECT_FALSE(config.app.freeze_prototype);
  EXPECT_FALSE(config.app.asset_protocol);
}

TEST(AppContext, PluginSettingsForDeepLinksAndTheUpdaterOnly) {
  auto context = build_app_context(nullptr);
  ASSERT_TRUE(context);
  const auto& plugins = context->config.plugins;
  // The exact count makes a setting for a further plugin fail here.
  ASSERT_EQ(plugins.size(), 2u);
  nlohmann::json deep_link = {
      {"desktop", {{"schemes", {std::string(build_config::DEEP_LINK_SCHEME)}}}}};
  EXPECT_EQ(plugins.at("deep-link"), deep_link);
  // Compared as serialised text, so the order of the keys counts too. Dumping the build values
  // adds the quotes and escapes they have inside the settings.
  EXPECT_EQ(plugins.at("updater").dump(),
            "{\"endpoints\":[" + nlohmann::json(build_config::UPDATE_MANIFEST_URL).dump() +
                "],\"pubkey\":" + nlohmann::json(build_config::UPDATE_PUBLIC_KEY).dump() +
                ",\"windows\":{\"installMode\":\"passive\"}}");
  EXPECT_EQ(plugins.count("opener") + plugins.count("window-state") + plugins.count("notification"),
            0u);
}

TEST(AppContext, PackageInformation) {
  auto context = build_app_context(nullptr);
  ASSERT_TRUE(context);
  const auto& package = context->package;
  EXPECT_EQ(package.name, "Velto Desk");
  EXPECT_EQ(package.version_text, "0.2.0");
  EXPECT_EQ(package.version, (shell::SemVer{0, 2, 0, "", ""}));
  EXPECT_EQ(package.authors, "");
  EXPECT_EQ(package.description, "벨토 데스크 — 맥 데스크톱 앱");
  // Counts UTF-8 bytes, not characters: 11 Korean syllables and the dash take 3 bytes each, and 5
  // spaces make 36 + 5 = 41.
  EXPECT_EQ(package.description.size(), 41u);
  EXPECT_EQ(package.package_name, "velto-desk");
}

TEST(AppContext, IconTablePagesAndNoPluginScripts) {
  auto pages = embedded_pages();
  auto context = build_app_context(pages);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->pages, pages);
  EXPECT_NE(context->access_control, nullptr);
  EXPECT_TRUE(context->plugin_scripts.empty());
  // 32 by 32 pixels at 4 bytes each make 4096, so the icon is held as raw pixels and not as an
  // encoded image.
  ASSERT_EQ(context->default_window_icon.size(), 4096u);
  EXPECT_EQ(context->default_window_icon_width, 32u);
  EXPECT_EQ(context->default_window_icon_height, 32u);
}

TEST(PackageVersion, SemanticVersionsOnly) {
  struct Case {
    const char* text;
    std::optional<shell::SemVer> version;
  };
  // The first hyphen starts the pre-release and a plus the build part, so "1.2.3-beta.1+7" splits
  // into "beta.1" and "7". Leading zeros are refused in the three numbers and in numeric
  // pre-release parts, but "build.01" is accepted. 18446744073709551616 is 2 to the power 64, one
  // more than an unsigned 64-bit number can hold.
  const Case cases[] = {
      {"0.2.0", shell::SemVer{0, 2, 0, "", ""}},
      {"10.20.30", shell::SemVer{10, 20, 30, "", ""}},
      {"1.2.3-beta.1+7", shell::SemVer{1, 2, 3, "beta.1", "7"}},
      {"1.2.3+build.01", shell::SemVer{1, 2, 3, "", "build.01"}},
      {"1.2.3-rc-1", shell::SemVer{1, 2, 3, "rc-1", ""}},
      {"0.2", std::nullopt},
      {"0.2.0.1", std::nullopt},
      {"01.2.0", std::nullopt},
      {"v0.2.0", std::nullopt},
      {"0.2.0-", std::nullopt},
      {"0.2.0+", std::nullopt},
      {"0.2.0-01", std::nullopt},
      {"0.2.0-a..b", std::nullopt},
      {"0..0", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_package_version(c.text), c.version) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace velto_desk
