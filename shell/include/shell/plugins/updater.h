// The updater plugin: reads the "updater" member of the configuration's
// plugin settings at set-up and keeps it as managed state (UpdaterSettings).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugin.h"

namespace shell {

// The updater settings as the configuration gives them; absent members keep
// these defaults.
struct UpdaterSettings {
  std::vector<std::string> endpoints;                  // "endpoints"
  std::string pubkey;                                  // "pubkey"
  std::optional<std::string> windows_install_mode;     // "windows" / "installMode"
  std::vector<std::string> windows_installer_args;     // "windows" / "installerArgs"
  bool dangerous_insecure_transport_protocol = false;  // "dangerousInsecureTransportProtocol"
  bool dangerous_accept_invalid_certs = false;         // "dangerousAcceptInvalidCerts"
  bool dangerous_accept_invalid_hostnames = false;     // "dangerousAcceptInvalidHostnames"
  bool require_signed_version = false;                 // "requireSignedVersion"
  bool allow_downgrades = false;                       // "allowDowngrades"
};

// Reads the plugin's member; a wrong shape gives the set-up error text.
Result<UpdaterSettings> parse_updater_settings(const nlohmann::json& settings);

std::unique_ptr<Plugin> updater_plugin();

}  // namespace shell
