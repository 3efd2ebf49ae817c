// The application folder: the folder that `cmake --install` marks as a
// whole installed application, and what such a folder (or a package that
// becomes one) must hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "shell/context.h"
#include "shell/error.h"

namespace velto_desk {

// Written by the install beside the program; holds the folder's version.
inline constexpr const char* APP_MARKER_NAME = ".velto-desk-application";
inline constexpr const char* APP_PROGRAM_NAME = "velto-desk";
inline constexpr const char* EXCHANGE_HELPER_NAME = "velto-desk-update-exchange";

// The marker's text: a semantic version, optionally followed by a line end.
shell::Result<shell::SemVer> parse_app_marker(std::string_view text);

// The version in folder's marker. Fails when the marker is missing, is not a
// regular file (a link is not followed) or names no version.
shell::Result<shell::SemVer> read_app_marker(const std::filesystem::path& folder);

// A whole application folder: the marker naming `version`, and the program
// and the exchange helper as executable regular files. The error names what
// is missing.
shell::Status check_app_folder(const std::filesystem::path& folder, std::string_view version);

// The same for a package, from its listing alone: nothing is written.
// Entries count as unpacking places them, below the top folder, with a
// later entry replacing an earlier one.
shell::Status check_package_shape(std::span<const std::uint8_t> package, std::string_view version);

}  // namespace velto_desk
