/*
 * Answers the "app" and "window" command groups inside the shell. invoke_builtin picks the group,
 * and the group's handler matches the command name; true means the handler has taken over the
 * answer, false leaves the "not found" reply to the caller. Window actions go through a window
 * handle, while the badge count goes to a bus worker kept in the application state.
 */
#include "bridge/builtin_commands.h"

#include <limits>
#include <optional>

#include "bridge/launcher_badge.h"
#include "core/app_core.h"

namespace shell::bridge {

namespace {

void send_to_window(AppCore& core, const InvokeCall& call, const WindowCommand& command,
                    const Responder& respond) {
  WindowHandle window(core.handle(), call.window_label);
  if (auto status = window.send_window_command(command); !status) {
    respond(std::unexpected(status.error().message));
    return;
  }
  respond(nlohmann::json(nullptr));
}

// The badge keeps its own bus worker for the life of the application; the
// first call creates it.
LauncherBadge& launcher_badge(AppCore& core) {
  if (auto badge = core.states().try_state<LauncherBadge>()) return *badge;
  core.states().register_state(std::make_shared<LauncherBadge>(core.context().config.identifier));
  return *core.states().state<LauncherBadge>();
}

Result<std::optional<std::int64_t>> badge_count(const nlohmann::json& args) {
  auto count = args.find("count");
  if (count == args.end() || count->is_null()) return std::optional<std::int64_t>{};
  if (count->is_number_integer()) {
    // The JSON reader stores non-negative integers as unsigned, so 9223372036854775808, one above
    // the int64 maximum, would not fit the signed read below.
    if (count->is_number_unsigned() &&
        count->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("invalid args `count` for command `set_badge_count`: the number is too large");
    }
    return std::optional<std::int64_t>(count->get<std::int64_t>());
  }
  return fail("invalid args `count` for command `set_badge_count`: expected an integer or null");
}

bool invoke_app(AppCore& core, const InvokeCall& call, const Responder& respond) {
  if (call.command == "version") {
    respond(nlohmann::json(core.context().package.version_text));
    return true;
  }
  return false;
}

bool invoke_window(AppCore& core, const InvokeCall& call, const Responder& respond) {
  if (call.command == "start_dragging") {
    send_to_window(core, call, command::StartDragging{}, respond);
    return true;
  }
  if (call.command == "toggle_maximize" || call.command == "internal_toggle_maximize") {
    send_to_window(core, call, command::ToggleMaximize{}, respond);
    return true;
  }
  if (call.command == "set_badge_count") {
    auto count = badge_count(call.args);
    if (!count) {
      respond(std::unexpected(count.error().message));
      // Still true: the command exists and has been answered, so the caller must not add "not
      // found".
      return true;
    }
    launcher_badge(core).set_count(*count, respond);
    return true;
  }
  return false;
}

}  // namespace

bool is_builtin_group(std::string_view plugin) { return plugin == "app" || plugin == "window"; }

bool invoke_builtin(AppCore& core, InvokeCall call, Responder respond) {
  if (call.plugin == "app") return invoke_app(core, call, respond);
  if (call.plugin == "window") return invoke_window(core, call, respond);
  return false;
}

}  // namespace shell::bridge
