// The package signature check, shared by the updater and the privileged
// install helper: minisign over the package, then the trusted comment's
// signed version.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/error.h"

namespace velto_desk {

// The check of a trusted comment's "version:" field against the version the
// manifest announced.
struct SignedVersionRule {
  std::string announced_version;  // empty: no field is compared
  bool require_signed_version = false;
};

// signature_text and public_key are the base64 forms of the minisign
// signature file and public-key file.
shell::Status verify_update_signature(std::span<const std::uint8_t> package,
                                      std::string_view signature_text, std::string_view public_key,
                                      const SignedVersionRule& rule = {});
}  // namespace velto_desk
