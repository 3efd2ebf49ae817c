// The access-control table granted to window "main".
#pragma once

#include <memory>

#include "shell/acl.h"
#include "shell/error.h"

namespace velto_desk {

// Fails when a pattern does not parse.
shell::Result<std::shared_ptr<const shell::AccessControlTable>> build_access_control_table();

}  // namespace velto_desk
