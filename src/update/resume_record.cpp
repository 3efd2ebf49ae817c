/*
 * Builds the small JSON record that names a page and the time of writing, and stores it in the
 * application data folder. Writing is best effort: without a data folder nothing happens, and file
 * errors are dropped.
 */
#include "resume_record.h"

#include <chrono>

#include "json_text.h"
#include "shell/platform.h"

namespace velto_desk {

namespace {

std::uint64_t unix_seconds_now() {
  auto since = shell::wall_clock_now().time_since_epoch();
  // A clock set before 1970 gives 0, as a negative count would wrap to a huge unsigned number.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

std::optional<std::filesystem::path> resume_file_path(const shell::AppHandle& app) {
  auto dir = app.application_data_dir();
  if (!dir) return std::nullopt;
  return *dir / RESUME_FILE_NAME;
}

std::string resume_record_text(std::uint64_t at, std::string_view path) {
  return "{\"at\":" + std::to_string(at) + ",\"path\":" + json_string_literal(path) + "}";
}

void write_resume_record(const shell::AppHandle& app, std::string_view path) {
  auto file = resume_file_path(app);
  if (!file) return;
  if (file->has_parent_path()) (void)shell::create_directories(file->parent_path());
  (void)shell::write_file(*file, resume_record_text(unix_seconds_now(), path));
}

}  // namespace velto_desk
