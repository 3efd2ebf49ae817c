// The update manifest: endpoint placeholders, and reading the server's JSON
// into a checked release record.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/context.h"
#include "shell/error.h"

namespace velto_desk {

struct PlaceholderValues {
  std::string current_version;  // the printed version, encoded by encode_current_version
  std::string target;
  std::string arch;
  std::string bundle_type;
};

// Control characters, "+" and bytes above 0x7F become "%XX" (upper case).
std::string encode_current_version(std::string_view version);

// Replaces the percent-encoded forms first, then the plain "{{...}}" forms.
std::string substitute_placeholders(std::string_view url, const PlaceholderValues& values);

struct ReleasePackage {
  std::string url;  // serialised absolute URL
  std::string signature;
};

struct ReleaseManifest {
  shell::SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Either the platform map or the top-level package.
  std::optional<std::map<std::string, ReleasePackage>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// A JSON value that is not a manifest gives the reason, naming the member.
shell::Result<ReleaseManifest> read_release_manifest(const nlohmann::json& json);

}  // namespace velto_desk
