// The install thread's body: installs the waiting update and restarts.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "shell/app.h"
#include "update_description.h"

namespace velto_desk {

// The operations the install uses; tests replace them.
struct InstallOps {
  std::function<shell::Status(const Update&, std::span<const std::uint8_t>)> verify;
  std::function<shell::Status(const Update&, std::span<const std::uint8_t>)> install;
  std::function<void(const shell::AppHandle&)> restart;
};

InstallOps default_install_ops();

// Ends at once when no update waits. return_path is already sanitised.
// After a successful install the application restarts and this does not
// return.
void install_pending_update(const shell::AppHandle& app, std::string return_path);
void install_pending_update(const shell::AppHandle& app, std::string return_path,
                            const InstallOps& ops);

}  // namespace velto_desk
