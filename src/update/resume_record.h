// Where the resume record lives: "resume-after-update.json" in the
// application data folder.
#pragma once

#include <filesystem>
#include <optional>

#include "shell/app.h"

namespace velto_desk {

inline constexpr const char* RESUME_FILE_NAME = "resume-after-update.json";

std::optional<std::filesystem::path> resume_file_path(const shell::AppHandle& app);

}  // namespace velto_desk
