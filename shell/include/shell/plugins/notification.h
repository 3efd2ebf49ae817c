// The notification plugin: the page's web notifications as desktop
// notifications.
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace shell {

std::unique_ptr<Plugin> notification_plugin();

}  // namespace shell
