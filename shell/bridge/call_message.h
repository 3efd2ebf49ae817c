// What a page sends through the bridge, read strictly: one JSON object with
// a string "cmd" and an object "args" (absent means {}).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/error.h"

namespace shell::bridge {

struct CallMessage {
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
};

Result<CallMessage> parse_call_message(std::string_view body);

// A command key split the way dispatch reads it: for "plugin:<name>|<cmd>"
// the plugin name is the text up to the first "|" and the command the rest
// (empty when there is no "|"). Any other key is an application command.
struct CommandKey {
  bool is_plugin = false;
  std::string plugin;
  std::string command;
};

CommandKey split_command_key(std::string_view key);

}  // namespace shell::bridge
