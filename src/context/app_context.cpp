#include "app_context.h"

#include <charconv>
#include <string>
#include <utility>

#include "access_control_table.h"
#include "velto_build_config.h"
#include "window_icon.h"

namespace velto_desk {

namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Dot-separated identifiers, none empty; numeric ones without leading zeros
// when strict_numbers is set (pre-release parts).
bool valid_identifiers(std::string_view s, bool strict_numbers) {
  if (s.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
    }
    if (strict_numbers && is_numeric(part) && part.size() > 1 && part.front() == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::optional<std::uint64_t> parse_core_number(std::string_view s) {
  if (!is_numeric(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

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

std::optional<shell::SemVer> parse_package_version(std::string_view text) {
  shell::SemVer version;
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return std::nullopt;
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, true)) return std::nullopt;
    rest = rest.substr(0, dash);
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    auto number = parse_core_number(rest.substr(0, dot));
    if (!number) return std::nullopt;
    *fields[i] = *number;
    rest = last ? std::string_view() : rest.substr(dot + 1);
  }
  return version;
}

shell::Result<AppContext> build_app_context(std::shared_ptr<const shell::PageProvider> pages) {
  AppContext context;
  context.config = configuration();
  context.pages = std::move(pages);

  context.package.name = *context.config.product_name;
  context.package.version_text = context.config.version;
  auto version = parse_package_version(context.config.version);
  if (!version) return shell::fail("invalid package version `" + context.config.version + "`");
  context.package.version = std::move(*version);
  context.package.description = std::string(PACKAGE_DESCRIPTION);
  context.package.package_name = std::string(PACKAGE_NAME);

  context.default_window_icon = default_window_icon_rgba();
  if (!context.default_window_icon.empty()) {
    context.default_window_icon_width = WINDOW_ICON_SIZE;
    context.default_window_icon_height = WINDOW_ICON_SIZE;
  }

  auto table = build_access_control_table();
  if (!table) return std::unexpected(table.error());
  context.access_control = std::move(*table);
  return context;
}

}  // namespace velto_desk
