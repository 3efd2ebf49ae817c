#include "bridge/decision.h"

#include "shell/backend.h"

namespace shell::bridge {

namespace {

bool origin_rule_matches(const OriginRule& rule, const CallOrigin& call) {
  if (rule.kind == OriginRule::Kind::Local) return call.local;
  return !call.local && call.url && rule.pattern && rule.pattern->test(*call.url);
}

bool any_label_matches(const std::vector<web::Glob>& patterns, std::string_view label) {
  for (const auto& pattern : patterns) {
    if (pattern.matches(label)) return true;
  }
  return false;
}

bool grant_admits(const AccessGrant& grant, const CallOrigin& call, const CallSite& site) {
  if (!origin_rule_matches(grant.origin, call)) return false;
  return any_label_matches(grant.webviews, site.webview_label) ||
         any_label_matches(grant.windows, site.window_label);
}

void append(std::vector<nlohmann::json>& to, const std::vector<nlohmann::json>& values) {
  to.insert(to.end(), values.begin(), values.end());
}

}  // namespace

CallOrigin classify_origin(std::string_view origin) {
  if (origin == LOCAL_CONTENT_ORIGIN) return CallOrigin{true, std::nullopt};
  // The engine reports the calling frame's origin, not its whole URL, so
  // the origin's root URL stands in for it. The table's remote patterns
  // accept every path, query and fragment of their origin, so this decides
  // exactly as the frame's full URL would.
  auto url = web::Url::parse(std::string(origin) + "/");
  // Anything but a serialised origin (a path, credentials, an opaque
  // "null") is not what the engine sends and matches no rule.
  if (!url || url->origin() != origin) return CallOrigin{false, std::nullopt};
  return CallOrigin{false, std::move(*url)};
}

Decision decide(const AccessControlTable& table, std::string_view key, const CallSite& site) {
  // The table never changes after start-up and is shared read-only, so a
  // decision needs no lock.
  const auto call = classify_origin(site.origin);
  const std::string key_text(key);

  if (auto denied = table.denied.find(key_text); denied != table.denied.end()) {
    for (const auto& grant : denied->second) {
      if (origin_rule_matches(grant.origin, call)) return Decision{Decision::Verdict::Refused, {}};
    }
  }

  Decision decision;
  if (auto allowed = table.allowed.find(key_text); allowed != table.allowed.end()) {
    for (const auto& grant : allowed->second) {
      if (grant_admits(grant, call, site)) decision.grants.push_back(&grant);
    }
  }
  if (!decision.grants.empty()) {
    decision.verdict = Decision::Verdict::Admitted;
    return decision;
  }
  const bool plugin_command = key.starts_with("plugin:");
  if (plugin_command || !call.local || table.has_app_table) {
    decision.verdict = Decision::Verdict::Refused;
  } else {
    decision.verdict = Decision::Verdict::Undecided;
  }
  return decision;
}

void collect_scope_values(const AccessControlTable& table,
                          const std::vector<const AccessGrant*>& grants, std::string_view plugin,
                          std::vector<nlohmann::json>& allow, std::vector<nlohmann::json>& deny) {
  for (const auto* grant : grants) {
    if (!grant->scope) continue;
    if (auto scope = table.command_scopes.find(*grant->scope);
        scope != table.command_scopes.end()) {
      append(allow, scope->second.allow);
      append(deny, scope->second.deny);
    }
  }
  if (auto global = table.global_scopes.find(std::string(plugin));
      global != table.global_scopes.end()) {
    append(allow, global->second.allow);
    append(deny, global->second.deny);
  }
}

}  // namespace shell::bridge
