// The resume record: "resume-after-update.json" in the application data
// folder, written before an install so the next start reopens the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace velto_desk {

inline constexpr const char* RESUME_FILE_NAME = "resume-after-update.json";

std::optional<std::filesystem::path> resume_file_path(const shell::AppHandle& app);

// {"at":<at>,"path":<path as a JSON string>}: no spaces, no final newline.
std::string resume_record_text(std::uint64_t at, std::string_view path);

// Creates the folder and writes the record; every failure is ignored (the
// next start then opens the console's base address).
void write_resume_record(const shell::AppHandle& app, std::string_view path);

}  // namespace velto_desk
