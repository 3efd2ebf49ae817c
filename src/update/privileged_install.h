// The install as the administrator runs it (the exchange helper through
// pkexec): it trusts nothing the user's process prepared. It checks the
// target, reads the package once, verifies it with the key it was built
// with, refuses anything not newer than what is installed, unpacks into a
// fresh folder of its own beside the target, gives every entry the target's
// owner and exchanges the folders.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.h"

namespace velto_desk {

struct PrivilegedInstallRequest {
  std::filesystem::path package_file;  // the signature text is in package_file + ".sig"
  std::filesystem::path target;        // the marked application folder to replace
  std::string version;                 // the version the server announced
  std::string_view public_key;         // base64 of the minisign public-key file
  // The user who asked (pkexec's PKEXEC_UID): the package files are read
  // with that user's rights and must be that user's own. None when root
  // runs the helper itself.
  std::optional<uid_t> caller;
};

struct PrivilegedInstallResult {
  int exit_code = 0;  // one of the EXCHANGE_* codes of folder_exchange.h
  shell::Status status;
};

// The signature text beside the package file.
std::filesystem::path signature_file_for(const std::filesystem::path& package_file);

PrivilegedInstallResult install_privileged(const PrivilegedInstallRequest& request);

}  // namespace velto_desk
