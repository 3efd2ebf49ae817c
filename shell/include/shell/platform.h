// Small operating-system services the program uses by name.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.h"

namespace shell {

struct EnvValue {
  std::string bytes;
  bool valid_utf8 = false;
};

// Absent, or the value's bytes with whether they are valid UTF-8.
std::optional<EnvValue> read_env_var(const char* name);
// Present with valid UTF-8; invalid UTF-8 counts as absent.
std::optional<std::string> read_env_utf8(const char* name);

bool is_valid_utf8(std::string_view bytes);

// The whole file as UTF-8 text; fails when missing, unreadable or not UTF-8.
Result<std::string> read_text_file(const std::filesystem::path& path);
// Creates or truncates the file and writes bytes.
Status write_file(const std::filesystem::path& path, std::string_view bytes);
// Writes to a temporary file beside path and renames it over path, so a
// crash never leaves a half-written file. An existing file keeps its mode;
// a new one gets 0666 & ~umask. The umask is never changed.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
Status delete_file(const std::filesystem::path& path);
// Creates the folder and its missing parents with mode 0777 & ~umask.
Status create_directories(const std::filesystem::path& path);

// One line on standard error, written in one piece.
void print_diagnostic(std::string_view line);

std::chrono::system_clock::time_point wall_clock_now();

// The running executable's path, read once when the process started.
const std::filesystem::path& current_executable();
// The arguments the process was started with, program name first.
const std::vector<std::string>& process_arguments();
void set_process_arguments(int argc, char** argv);
// The name the window system knows the program by (its window class), the
// same whatever the executable file is called. Empty unless set; set before
// the application runs.
const std::string& program_name();
void set_program_name(std::string name);

}  // namespace shell
