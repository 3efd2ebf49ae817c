// The build-time context the program hands to the shell: configuration,
// package information, window icon, access-control table and local pages.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

struct AccessControlTable;  // shell/acl.h

// The application's embedded local content.
class PageProvider {
 public:
  virtual ~PageProvider() = default;
  // Decompressed bytes of a page; a path without a leading "/" gets one.
  virtual std::optional<std::string> get(std::string_view path) const = 0;
  virtual std::vector<std::string> csp_hashes(std::string_view path) const = 0;
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without "-"
  std::string build;        // without "+"
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string version_text;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppSettings {
  bool with_global_script_api = false;
  bool freeze_prototype = false;
  bool asset_protocol = false;
  bool macos_private_api = false;
};

struct Config {
  std::optional<std::string> product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  AppSettings app;
  // Plugin name to its settings; members of a JSON object are held sorted.
  std::map<std::string, nlohmann::json> plugins;
};

struct Context {
  Config config;
  PackageInfo package;
  std::vector<std::uint8_t> default_window_icon;  // 32 x 32 RGBA, rows from the top
  std::uint32_t default_window_icon_width = 0;
  std::uint32_t default_window_icon_height = 0;
  std::shared_ptr<const AccessControlTable> access_control;
  std::shared_ptr<const PageProvider> pages;
  std::vector<std::string> plugin_scripts;
};

}  // namespace shell
