#include "bridge/call_message.h"

namespace shell::bridge {

Result<CallMessage> parse_call_message(std::string_view body) {
  // The JSON reader takes a NUL byte for the end of its input; JSON text
  // never holds one, so a body with one is refused before it is read.
  auto message = body.find('\0') == std::string_view::npos
                     ? nlohmann::json::parse(body, nullptr, false)
                     : nlohmann::json(nlohmann::json::value_t::discarded);
  if (message.is_discarded()) return fail("invalid bridge call: the body is not JSON");
  if (!message.is_object()) return fail("invalid bridge call: expected a JSON object");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return fail("invalid bridge call: `cmd` must be a string");
  }
  CallMessage call;
  call.cmd = cmd->get<std::string>();
  if (auto args = message.find("args"); args != message.end()) {
    if (!args->is_object()) return fail("invalid bridge call: `args` must be an object");
    call.args = std::move(*args);
  }
  return call;
}

CommandKey split_command_key(std::string_view key) {
  constexpr std::string_view PREFIX = "plugin:";
  if (!key.starts_with(PREFIX)) return CommandKey{false, "", std::string(key)};
  auto rest = key.substr(PREFIX.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return CommandKey{true, std::string(rest), ""};
  return CommandKey{true, std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

}  // namespace shell::bridge
