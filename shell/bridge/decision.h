// Deciding one bridge call against the access-control table: which grants,
// if any, admit a command key for the calling frame's origin, window and
// web view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl.h"
#include "web/url.h"

namespace shell::bridge {

// Who calls: the Origin the engine reported for the calling frame (never
// anything the page wrote into its message) and the labels of its window
// and web view.
struct CallSite {
  std::string origin;
  std::string window_label;
  std::string webview_label;
};

// The call's origin as the table's origin rules see it.
struct CallOrigin {
  bool local = false;
  // Remote only; none when the reported origin is not a serialised origin
  // (an opaque "null", an empty header), which no remote rule can match.
  std::optional<web::Url> url;
};

CallOrigin classify_origin(std::string_view origin);

struct Decision {
  enum class Verdict {
    Admitted,
    Refused,
    // A local call of an application command while the application has no
    // command table of its own: dispatched without asking the table.
    Undecided,
  };
  Verdict verdict = Verdict::Refused;
  // Admitted: the grants that admit the call, in table order.
  std::vector<const AccessGrant*> grants;
};

Decision decide(const AccessControlTable& table, std::string_view key, const CallSite& site);

// The scope values a command of plugin reads: those of the admitting
// grants' command scopes, then those of the plugin's global scope.
void collect_scope_values(const AccessControlTable& table,
                          const std::vector<const AccessGrant*>& grants, std::string_view plugin,
                          std::vector<nlohmann::json>& allow, std::vector<nlohmann::json>& deny);

}  // namespace shell::bridge
