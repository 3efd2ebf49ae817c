// What the updater reports when a newer version exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velto_desk {

// The updater settings the install needs.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;
};

struct Update {
  std::string version;  // the semantic-version printer's text, no leading "v"
  std::string current_version;
  std::string download_url;
  std::string signature;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339 text as received
  nlohmann::json raw_json;              // the manifest as received
  UpdaterConfig config;
};

}  // namespace velto_desk
