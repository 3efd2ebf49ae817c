// Replacing the application folder with an unpacked package.
#pragma once

#include <filesystem>

#include "shell/error.h"

namespace velto_desk {

inline constexpr const char* MOVE_INTO_PLACE_FAILED = "Failed to move the new app into place";
inline constexpr const char* NOT_SAME_MOUNT =
    "temp directory is not on the same mount point as the app";

// "failed to install the update and to restore the previous app, which was
// left at " + where.
std::string previous_app_left_at(const std::filesystem::path& where);

// The staging folder for an install of `bundle`: temp_dir when it is on the
// bundle's file system, else the bundle's parent, else the mount-point text.
shell::Result<std::filesystem::path> choose_staging(const std::filesystem::path& bundle,
                                                    const std::filesystem::path& temp_dir);

}  // namespace velto_desk
