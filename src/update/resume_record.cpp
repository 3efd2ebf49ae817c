#include "resume_record.h"

namespace velto_desk {

std::optional<std::filesystem::path> resume_file_path(const shell::AppHandle& app) {
  auto dir = app.application_data_dir();
  if (!dir) return std::nullopt;
  return *dir / RESUME_FILE_NAME;
}

}  // namespace velto_desk
