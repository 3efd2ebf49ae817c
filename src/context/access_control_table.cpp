/*
 * Builds the table of commands that pages may call, by origin and window. The console addresses
 * are reduced to origin patterns and parsed into remote rules, which join a rule for local content
 * in one list of grants shared by every command key. The first pattern that fails to parse ends
 * the build with its error, so no partial table is returned. The opener's URL limits are stored
 * once, apart from the per-command grants.
 */
#include "access_control_table.h"

#include <vector>

#include "velto_build_config.h"
#include "web/url.h"

namespace velto_desk {

namespace {

shell::Result<web::Glob> parse_label_pattern(std::string_view source) {
  auto glob = web::Glob::parse(source);
  if (!glob) {
    return shell::fail("invalid window pattern `" + std::string(source) +
                       "`: " + glob.error().message);
  }
  return std::move(*glob);
}

shell::Result<shell::OriginRule> remote_rule(std::string_view source) {
  auto pattern = parse_origin_pattern(source);
  if (!pattern) return std::unexpected(pattern.error());
  return shell::OriginRule::remote(std::move(*pattern), std::string(source));
}

// Each pattern becomes its own JSON object, for example {"url": "tel:*"}.
shell::ScopeRecord opener_scope() {
  shell::ScopeRecord scope;
  for (auto url : OPENER_URL_SCOPE) {
    scope.allow.push_back(nlohmann::json::object({{"url", std::string(url)}}));
  }
  return scope;
}

}  // namespace

// Path, query and fragment are dropped, so an address ending in "/app?x=1" still gives a pattern
// for its whole origin.
shell::Result<std::string> console_origin_pattern(std::string_view console_url) {
  auto url = web::Url::parse(console_url);
  if (!url) {
    return shell::fail("the console address `" + std::string(console_url) +
                       "` is not a URL: " + url.error().message);
  }
  return url->origin() + "/*";
}

shell::Result<web::UrlPattern> parse_origin_pattern(std::string_view source) {
  auto invalid = [source](const std::string& message) {
    return shell::fail("invalid URL pattern `" + std::string(source) + "`: " + message);
  };
  auto init = web::parse_constructor_string(source);
  if (!init) return invalid(init.error().message);
  // The completions must precede create(), which compiles the pattern from these parts. With
  // search and hash open, a page matches whatever query or fragment it carries.
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  // Left absent, the port would match any port on the host. A port written in the pattern is kept.
  if (init->hostname && !init->port) init->port = "";
  auto pattern = web::UrlPattern::create(*init);
  if (!pattern) return invalid(pattern.error().message);
  return std::move(*pattern);
}

// Both addresses must parse whichever variant is running, because the table carries grants for the
// two consoles at once.
shell::Result<std::shared_ptr<const shell::AccessControlTable>> build_access_control_table() {
  auto development = console_origin_pattern(build_config::DEVELOPMENT_CONSOLE_URL);
  if (!development) return std::unexpected(development.error());
  auto production = console_origin_pattern(build_config::PRODUCTION_CONSOLE_URL);
  if (!production) return std::unexpected(production.error());
  return build_access_control_table(*development, *production);
}

shell::Result<std::shared_ptr<const shell::AccessControlTable>> build_access_control_table(
    std::string_view development_pattern, std::string_view production_pattern) {
  auto window = parse_label_pattern(GRANTED_WINDOW);
  if (!window) return std::unexpected(window.error());
  auto development = remote_rule(development_pattern);
  if (!development) return std::unexpected(development.error());
  auto production = remote_rule(production_pattern);
  if (!production) return std::unexpected(production.error());

  // Every key gets the same three grants: the local content, then the
  // development console, then the production console; window "main" only.
  auto grant_for = [&window](shell::OriginRule origin) {
    shell::AccessGrant grant;
    grant.origin = std::move(origin);
    grant.windows.push_back(*window);
    return grant;
  };
  const std::vector<shell::AccessGrant> grants = {grant_for(shell::OriginRule::local()),
                                                  grant_for(std::move(*development)),
                                                  grant_for(std::move(*production))};

  auto table = std::make_shared<shell::AccessControlTable>();
  // The whole list goes under each key: 23 commands with 3 grants each make 69 grants. A command
  // missing from GRANTED_COMMANDS gets no entry.
  for (auto key : GRANTED_COMMANDS) table->allowed.emplace(std::string(key), grants);
  table->global_scopes.emplace("opener", opener_scope());
  table->has_app_table = false;
  return table;
}

}  // namespace velto_desk
