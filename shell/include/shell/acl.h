// The access-control table that decides which bridge commands a page may
// call, from which origins, in which windows, and the scope values that
// admitted commands read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/glob.h"
#include "web/url_pattern.h"

namespace shell {

// Where a grant's calls may come from: the application's own local content,
// or pages whose URL matches a URL pattern.
struct OriginRule {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  // Remote only: the parsed pattern and the text it was parsed from.
  std::optional<web::UrlPattern> pattern;
  std::string pattern_source;

  static OriginRule local() { return OriginRule{}; }
  static OriginRule remote(web::UrlPattern pattern, std::string source) {
    return OriginRule{Kind::Remote, std::move(pattern), std::move(source)};
  }
};

struct AccessGrant {
  OriginRule origin;
  // Label globs: the grant applies to a call from a web view whose label
  // matches one of webviews, or else from a window whose label matches one
  // of windows.
  std::vector<web::Glob> windows;
  std::vector<web::Glob> webviews;
  // Key into AccessControlTable::command_scopes.
  std::optional<std::uint64_t> scope;
};

// Values a command interprets itself; each command that reads a scope
// decides what its values mean.
struct ScopeRecord {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct AccessControlTable {
  // Command key ("plugin:<name>|<command>") to the grants that admit it.
  std::map<std::string, std::vector<AccessGrant>> allowed;
  // Same shape; a grant whose origin rule matches refuses the call.
  std::map<std::string, std::vector<AccessGrant>> denied;
  std::map<std::uint64_t, ScopeRecord> command_scopes;
  // Plugin name to the scope that applies to every one of its commands.
  std::map<std::string, ScopeRecord> global_scopes;
  // Whether the application has commands of its own (keys without
  // "plugin:") that the table must decide.
  bool has_app_table = false;
};

}  // namespace shell
