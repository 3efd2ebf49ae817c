// Replacing the application folder with an unpacked package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "shell/error.h"
#include "update_description.h"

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

struct InstallOptions;

// The one step that changes the application folder: put the package's
// application in place of bundle, with the user's rights when the file
// system allows, else through the privileged helper. Everything before it
// only checks; a wait that must keep the folder whole wraps this call.
shell::Status replace_application_folder(const std::filesystem::path& bundle, const Update& update,
                                         std::span<const std::uint8_t> package,
                                         const std::filesystem::path& temp_dir,
                                         const InstallOptions& options);

}  // namespace velto_desk
