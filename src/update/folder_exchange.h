// Folder operations of the install that the privileged helper shares: the
// atomic exchange, the move fallback, removal that never follows links, and
// the working folders with their clean-up. Plain errno values.
#pragma once

#include <filesystem>

namespace velto_desk {

// Swaps two folders on one file system in one step. 0 or errno.
int exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes a folder tree, or a file or link, without following links. 0 or errno.
int remove_tree(const std::filesystem::path& path);

// Where the previous application folder is left when it cannot be put back:
// " (previous version)" before a ".app" extension, else at the end.
std::filesystem::path previous_version_path(const std::filesystem::path& installed);

// Working folders of an install are named WORKING_FOLDER_PREFIX, the
// process id, "-", a role and a unique tail, so a later install can tell
// which ones belong to a process that is gone.
inline constexpr const char* WORKING_FOLDER_PREFIX = "velto-desk-update-";

// WORKING_FOLDER_PREFIX + this process's id + "-" + role + "-XXXXXX", made
// fresh in dir with mode 0700. The path, or errno (0 on success in *error).
std::filesystem::path make_working_folder(const std::filesystem::path& dir, const char* role,
                                          int* error);

// Removes the working folders in dir that this user owns and whose process
// is gone. A folder holding a parked application (a folder with the
// application marker one level down: the previous version that could not be
// put back) is kept, because it may be the only copy.
void clear_stale_working_folders(const std::filesystem::path& dir);

// Exit codes of the privileged exchange.
inline constexpr int EXCHANGE_DONE = 0;
inline constexpr int EXCHANGE_FAILED_RESTORED = 1;    // installed folder unchanged
inline constexpr int EXCHANGE_FAILED_LEFT_ASIDE = 2;  // old folder at previous_version_path
inline constexpr int EXCHANGE_BAD_ARGUMENTS = 64;

// Puts replacement in place of installed: the exchange, else moves through
// previous_version_path; the old folder is deleted afterwards.
int replace_folder_privileged(const std::filesystem::path& installed,
                              const std::filesystem::path& replacement);

}  // namespace velto_desk
