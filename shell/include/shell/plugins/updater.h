// The updater plugin: holds the updater settings from the configuration.
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace shell {

std::unique_ptr<Plugin> updater_plugin();

}  // namespace shell
