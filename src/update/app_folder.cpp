#include "app_folder.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "package_unpack.h"
#include "semver.h"

namespace velto_desk {

namespace {

// A marker is a version and a line end; anything longer is not one.
constexpr std::size_t MAX_MARKER_BYTES = 256;

// What one of the three required names holds after unpacking.
struct Found {
  bool regular_file = false;
  bool executable = false;
  std::string data;  // the marker's text only
};

std::string marker_text(const std::optional<Found>& marker, std::string_view version) {
  if (!marker || !marker->regular_file) {
    return std::string("no marker file `") + APP_MARKER_NAME + "`";
  }
  auto parsed = parse_app_marker(marker->data);
  if (!parsed) return std::string("the marker `") + APP_MARKER_NAME + "` names no version";
  if (format_semver(*parsed) != version) {
    return std::string("the marker `") + APP_MARKER_NAME + "` names version " +
           format_semver(*parsed) + ", not " + std::string(version);
  }
  return {};
}

std::string program_text(const std::optional<Found>& found, const char* name) {
  if (found && found->regular_file && found->executable) return {};
  return std::string("no executable file `") + name + "`";
}

shell::Status judge(const char* what, const std::optional<Found>& marker,
                    const std::optional<Found>& program, const std::optional<Found>& helper,
                    std::string_view version) {
  std::vector<std::string> missing;
  for (auto text : {marker_text(marker, version), program_text(program, APP_PROGRAM_NAME),
                    program_text(helper, EXCHANGE_HELPER_NAME)}) {
    if (!text.empty()) missing.push_back(std::move(text));
  }
  if (missing.empty()) return {};
  std::string message = std::string(what) + " is not a whole application folder: ";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) message += "; ";
    message += missing[i];
  }
  return shell::fail(message);
}

// The entry's name when it lands directly in the top folder, else empty.
std::string top_level_name(std::string_view path) {
  auto parts = package_entry_components(path);
  return parts.size() == 1 ? parts.front() : std::string();
}

shell::Result<std::optional<Found>> stat_in(int dir, const char* name, bool read_data) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<Found>{};
    return shell::fail(std::string("cannot inspect `") + name + "`: " + std::strerror(errno));
  }
  Found found;
  found.regular_file = S_ISREG(st.st_mode);
  found.executable = (st.st_mode & 0100) != 0;
  if (read_data && found.regular_file) {
    int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      return shell::fail(std::string("cannot read `") + name + "`: " + std::strerror(errno));
    char buffer[MAX_MARKER_BYTES + 1];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n > 0 && static_cast<std::size_t>(n) <= MAX_MARKER_BYTES) found.data.assign(buffer, n);
  }
  return std::optional<Found>(std::move(found));
}

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

}  // namespace

shell::Result<shell::SemVer> parse_app_marker(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return parse_semver(text);
}

shell::Result<shell::SemVer> read_app_marker(const std::filesystem::path& folder) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return shell::fail("cannot open " + folder.string() + ": " + std::strerror(errno));
  auto marker = stat_in(dir, APP_MARKER_NAME, true);
  ::close(dir);
  if (!marker) return std::unexpected(marker.error());
  if (!*marker || !(*marker)->regular_file) {
    return shell::fail(folder.string() + " holds no marker file " + APP_MARKER_NAME);
  }
  return parse_app_marker((*marker)->data);
}

shell::Status check_app_folder(const std::filesystem::path& folder, std::string_view version) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return shell::fail("cannot open " + folder.string() + ": " + std::strerror(errno));
  auto marker = stat_in(dir, APP_MARKER_NAME, true);
  auto program = stat_in(dir, APP_PROGRAM_NAME, false);
  auto helper = stat_in(dir, EXCHANGE_HELPER_NAME, false);
  ::close(dir);
  for (const auto* found : {&marker, &program, &helper}) {
    if (!*found) return std::unexpected(found->error());
  }
  return judge(("the folder " + folder.string()).c_str(), *marker, *program, *helper, version);
}

shell::Status check_package_shape(std::span<const std::uint8_t> package, std::string_view version) {
  std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) return shell::fail("cannot create the archive reader");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  auto read_failure = [&] {
    const char* message = archive_error_string(reader.get());
    return shell::fail(std::string("failed to read the package archive: ") +
                       (message != nullptr ? message : "unknown error"));
  };
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK) {
    return read_failure();
  }
  std::map<std::string, std::optional<Found>> wanted = {{APP_MARKER_NAME, std::nullopt},
                                                        {APP_PROGRAM_NAME, std::nullopt},
                                                        {EXCHANGE_HELPER_NAME, std::nullopt}};
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return read_failure();
    const char* path = archive_entry_pathname(entry);
    auto it = wanted.find(top_level_name(path != nullptr ? path : ""));
    if (it == wanted.end()) continue;
    Found found;
    found.regular_file =
        archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
    found.executable = (archive_entry_perm(entry) & 0100) != 0;
    if (found.regular_file && it->first == APP_MARKER_NAME &&
        archive_entry_size(entry) <= static_cast<la_int64_t>(MAX_MARKER_BYTES)) {
      char buffer[MAX_MARKER_BYTES];
      la_ssize_t n = archive_read_data(reader.get(), buffer, sizeof buffer);
      if (n < 0) return read_failure();
      found.data.assign(buffer, static_cast<std::size_t>(n));
    }
    it->second = std::move(found);
  }
  return judge("the package", wanted[APP_MARKER_NAME], wanted[APP_PROGRAM_NAME],
               wanted[EXCHANGE_HELPER_NAME], version);
}

}  // namespace velto_desk
