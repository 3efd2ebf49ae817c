/*
 * Wraps the operating system services the shell relies on: environment, files, diagnostics, the
 * clock and the process's own identity. Failures come back as a Status or Result carrying the
 * system's error text, and text from the environment or from files is checked as UTF-8 before it
 * is passed on as such. Arguments, program name and executable path live in function-local
 * statics; the first two are filled by their setters and have no lock, so set them before other
 * threads read them.
 */
#include "shell/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace shell {

namespace {

// Reads errno, so call it straight after the failing call, before anything else can change it.
std::string errno_text(const char* what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

std::filesystem::path read_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

std::vector<std::string>& arguments_storage() {
  static std::vector<std::string> arguments;
  return arguments;
}

std::string& program_name_storage() {
  static std::string name;
  return name;
}

}  // namespace

// Decodes each sequence to its code point, because well-formed bit patterns alone are not enough:
// overlong forms, surrogates and values above 0x10FFFF are rejected too. Empty input is valid.
bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  while (i < bytes.size()) {
    unsigned char c = s[i];
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end of the input: a lone 0xC3 gives 0 + 1 >= 1. Without
    // this the loop below would read past the view.
    if (i + extra >= bytes.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Each length must be needed for its value. The bytes C0 80 decode to 0, which fits in one
    // byte, so they are refused.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::optional<EnvValue> read_env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  EnvValue result{value, false};
  result.valid_utf8 = is_valid_utf8(result.bytes);
  return result;
}

// Treats a value that is not UTF-8 like an unset variable; read_env_var tells the two apart.
std::optional<std::string> read_env_utf8(const char* name) {
  auto value = read_env_var(name);
  if (!value || !value->valid_utf8) return std::nullopt;
  return std::move(value->bytes);
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(errno_text("cannot open", path));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(errno_text("cannot read", path));
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

namespace {

// write may take only part of the bytes, so the loop drops what was written and continues with the
// rest. A call interrupted by a signal is repeated.
Status write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text("cannot write", path));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The process's file-creation mask, read without changing it: umask(2)
// can only be read by setting it, and another thread creating a file in
// that moment would get the wrong mode.
std::optional<mode_t> current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Umask:")) continue;
    // The value follows the six characters of "Umask:" and is octal: "Umask:\t0022" yields 022,
    // from which replacement_mode makes 0644 for a new file.
    const auto start = line.find_first_not_of(" \t", 6);
    if (start == std::string::npos) return std::nullopt;
    unsigned value = 0;
    const char* first = line.data() + start;
    auto [end, error] = std::from_chars(first, line.data() + line.size(), value, 8);
    if (error != std::errc() || end == first) return std::nullopt;
    return static_cast<mode_t>(value & 0777);
  }
  return std::nullopt;
}

// Nothing when neither is known: the temporary file then keeps mkstemp's
// 0600, the safe side.
std::optional<mode_t> replacement_mode(const std::filesystem::path& path) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
  if (auto mask = current_umask()) return 0666 & ~*mask;
  return std::nullopt;
}

}  // namespace

// Truncates the existing file before writing, so a failure midway leaves it incomplete. Use
// write_file_atomic where the old content must survive.
Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno_text("cannot create", path));
  auto status = write_all(fd, bytes, path);
  if (::close(fd) != 0 && status) return fail(errno_text("cannot close", path));
  return status;
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  auto temporary = path;
  // The temporary file sits beside the target because rename cannot cross file systems. mkstemp
  // replaces the X characters in name itself, so later steps use name, not temporary.
  temporary += ".tmp-XXXXXX";
  std::string name = temporary.string();
  int fd = ::mkstemp(name.data());
  if (fd < 0) return fail(errno_text("cannot create", temporary));
  // mkstemp makes 0600. The replacement keeps the mode of the file it
  // replaces, and a new file gets the mode a plain create would give.
  if (auto mode = replacement_mode(path)) ::fchmod(fd, *mode);
  auto status = write_all(fd, bytes, name);
  // Synced before the rename, so that the target's name is not given to data that has yet to reach
  // the disk. Each step runs only if the earlier ones succeeded, except close, which must always
  // release the descriptor.
  if (status && ::fsync(fd) != 0) status = fail(errno_text("cannot sync", name));
  if (::close(fd) != 0 && status) status = fail(errno_text("cannot close", name));
  if (status && ::rename(name.c_str(), path.c_str()) != 0) {
    status = fail(errno_text("cannot replace", path));
  }
  // After any failure the target is still the old file, and only the temporary one is removed.
  if (!status) ::unlink(name.c_str());
  return status;
}

Status delete_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(errno_text("cannot delete", path));
  return {};
}

Status create_directories(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return fail("cannot create " + path.string() + ": " + error.message());
  return {};
}

// The line and its newline go out in one write under a lock, so messages from several threads do
// not mix.
void print_diagnostic(std::string_view line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::string text(line);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::chrono::system_clock::time_point wall_clock_now() { return std::chrono::system_clock::now(); }

// Resolved once and then kept; the path is empty if the link could not be read.
const std::filesystem::path& current_executable() {
  static const std::filesystem::path path = read_executable_path();
  return path;
}

const std::vector<std::string>& process_arguments() { return arguments_storage(); }

// Also resolves the executable's path now, while it is still right: Linux adds " (deleted)" to the
// link's target once the running file is removed or replaced.
void set_process_arguments(int argc, char** argv) {
  auto& arguments = arguments_storage();
  arguments.assign(argv, argv + argc);
  (void)current_executable();
}

const std::string& program_name() { return program_name_storage(); }

void set_program_name(std::string name) { program_name_storage() = std::move(name); }

}  // namespace shell
