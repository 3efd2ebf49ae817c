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
};

struct Update {
  std::string version;          // the semantic-version printer's text, no leading "v"
  std::string current_version;
  std::string download_url;
  std::string signature;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339 text as received
  nlohmann::json raw_json;               // the manifest as received
  UpdaterConfig config;
};

}  // namespace velto_desk
