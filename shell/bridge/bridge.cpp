/*
 * Takes a page call from raw text to a reply: wrap the respond callback, parse the body, ask the
 * access table, then route the command to a built-in group or a plugin. Failures on the way are
 * reported through the same reply, and dispatch is reached only when the table has not refused the
 * call.
 */
#include "bridge/bridge.h"

#include "bridge/answer.h"
#include "bridge/builtin_commands.h"
#include "bridge/call_message.h"
#include "bridge/decision.h"
#include "core/app_core.h"

namespace shell::bridge {

namespace {

void dispatch(AppCore& core, const AccessControlTable& table, CallMessage message,
              const Decision& decision, const BridgeRequest& request, const Responder& reply) {
  auto key = split_command_key(message.cmd);
  if (!key.is_plugin) {
    // The application has no commands of its own.
    reply(std::unexpected("Command " + message.cmd + " not found"));
    return;
  }
  InvokeCall call{
      message.cmd,           key.plugin, key.command, std::move(message.args), request.window_label,
      request.webview_label, {},         {}};
  // Must run before call is moved below; the two empty braces above are the lists it fills.
  collect_scope_values(table, decision.grants, key.plugin, call.scope_allow, call.scope_deny);
  const std::string not_found = "Command " + key.command + " not found";
  // Built-in groups are looked up first, so a registered plugin named "app" or "window" is never
  // reached from here.
  if (is_builtin_group(key.plugin)) {
    if (!invoke_builtin(core, std::move(call), reply)) reply(std::unexpected(not_found));
    return;
  }
  Plugin* plugin = core.find_plugin(key.plugin);
  if (plugin == nullptr) {
    reply(std::unexpected("plugin " + key.plugin + " not found"));
    return;
  }
  if (!plugin->invoke(core.handle(), std::move(call), reply)) reply(std::unexpected(not_found));
}

}  // namespace

void handle_request(AppCore& core, BridgeRequest request, BridgeResponder respond) {
  Responder reply = make_responder(core, std::move(respond));
  auto message = parse_call_message(request.body);
  if (!message) {
    reply(std::unexpected(message.error().message));
    return;
  }
  // A context without a table grants nothing.
  const AccessControlTable no_grants;
  const auto* table = core.context().access_control.get();
  if (table == nullptr) table = &no_grants;

  auto decision = decide(*table, message->cmd,
                         CallSite{request.origin, request.window_label, request.webview_label});
  // Undecided passes too, but it arises only for keys without the "plugin:" prefix, and dispatch
  // answers those with "not found".
  if (decision.verdict == Decision::Verdict::Refused) {
    reply(std::unexpected("Command " + message->cmd + " not allowed by ACL"));
    return;
  }
  dispatch(core, *table, std::move(*message), decision, request, reply);
}

}  // namespace shell::bridge
