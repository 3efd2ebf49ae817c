// Reading the resume record an update install leaves behind, so the next
// start reopens the page the user was on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velto_desk {

// The oldest record, in seconds, that is still honoured.
inline constexpr std::uint64_t RESUME_MAX_AGE = 900;

// Reads the record at file and deletes it once it could be read, honoured
// or not. Gives the recorded page path when the record is well formed, at
// most RESUME_MAX_AGE old at now, and its path is "/" or starts with a
// single "/".
std::optional<std::string> take_resume_path(const std::filesystem::path& file, std::uint64_t now);

}  // namespace velto_desk
