/*
 * Gathers the constant data the shell is built with: configuration, package details, window icon,
 * access-control table and the page provider passed in. The helpers in the unnamed namespace turn
 * build constants into the configuration; build_app_context then takes the package name and
 * version from that configuration, so the two cannot differ. An unparsable version or a failed
 * table returns an error instead of a partly filled context.
 */
#include "app_context.h"

#include <string>
#include <utility>

#include "access_control_table.h"
#include "semver.h"
#include "velto_build_config.h"
#include "window_icon.h"

namespace velto_desk {

namespace {

// The scheme the desktop declares is derived from the identifier by the
// build; it must be the one sign-in addresses are compared with.
static_assert(build_config::DEEP_LINK_SCHEME == (build_config::APP_IDENTIFIER.ends_with(".dev")
                                                     ? std::string_view("veltodesk-dev")
                                                     : std::string_view("veltodesk")),
              "the deep-link scheme disagrees with the application identifier");

// Gives {"desktop": {"schemes": [scheme]}}. The explicit array() call keeps a single scheme a
// list, whatever nlohmann would make of a bare brace list.
nlohmann::json deep_link_settings() {
  auto schemes = nlohmann::json::array({std::string(build_config::DEEP_LINK_SCHEME)});
  auto desktop = nlohmann::json::object({{"schemes", std::move(schemes)}});
  return nlohmann::json::object({{"desktop", std::move(desktop)}});
}

nlohmann::json updater_settings() {
  auto endpoints = nlohmann::json::array({std::string(build_config::UPDATE_MANIFEST_URL)});
  auto windows = nlohmann::json::object({{"installMode", "passive"}});
  return nlohmann::json::object({{"endpoints", std::move(endpoints)},
                                 {"pubkey", std::string(build_config::UPDATE_PUBLIC_KEY)},
                                 {"windows", std::move(windows)}});
}

shell::Config configuration() {
  shell::Config config;
  config.product_name = std::string(PRODUCT_NAME);
  config.version = std::string(build_config::VERSION);
  config.identifier = std::string(build_config::APP_IDENTIFIER);
  config.app.macos_private_api = true;
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.png",    "icons/icon.ico"};
  config.plugins.emplace("deep-link", deep_link_settings());
  config.plugins.emplace("updater", updater_settings());
  return config;
}

}  // namespace

// Drops the parser's reason for a failure; build_app_context words its own error around the
// version text.
std::optional<shell::SemVer> parse_package_version(std::string_view text) {
  auto version = parse_semver(text);
  if (!version) return std::nullopt;
  return std::move(*version);
}

shell::Result<AppContext> build_app_context(std::shared_ptr<const shell::PageProvider> pages) {
  AppContext context;
  context.config = configuration();
  context.pages = std::move(pages);

  // Dereferencing is sound because configuration() sets product_name on every path.
  context.package.name = *context.config.product_name;
  context.package.version_text = context.config.version;
  auto version = parse_package_version(context.config.version);
  if (!version) return shell::fail("invalid package version `" + context.config.version + "`");
  context.package.version = std::move(*version);
  context.package.description = std::string(PACKAGE_DESCRIPTION);
  context.package.package_name = std::string(PACKAGE_NAME);

  context.default_window_icon = default_window_icon_rgba();
  // The dimensions are set only when there are pixels, so they agree with the buffer: 32 x 32 x 4
  // = 4096 bytes. An empty icon leaves both at their defaults.
  if (!context.default_window_icon.empty()) {
    context.default_window_icon_width = WINDOW_ICON_SIZE;
    context.default_window_icon_height = WINDOW_ICON_SIZE;
  }

  auto table = build_access_control_table();
  // The table's error is passed on unchanged, and the context filled so far is discarded.
  if (!table) return std::unexpected(table.error());
  context.access_control = std::move(*table);
  return context;
}

}  // namespace velto_desk
