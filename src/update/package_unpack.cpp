#include "package_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto_desk {

namespace {

using Components = std::vector<std::string>;

// libarchive may report a failure without a message.
std::string archive_message(archive* reader, const char* otherwise) {
  // The text belongs to the reader, so it is copied into the returned string.
  const char* message = archive_error_string(reader);
  return message != nullptr ? message : otherwise;
}

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Sole owner of a file descriptor, with -1 for none. It moves but does not copy, so no descriptor
// is closed twice.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the held descriptor before taking the new one. When nothing is held, close is not
  // called and errno stays as it was, which callers that open and then report errno rely on.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Skip is not an error in itself: entry() passes over such a path and reports success, while
// write_hardlink() turns it into a failure.
enum class PathKind { Inside, Skip };

// The entry's path without its first component, "." components dropped.
// Skip for absolute paths, ".." components and the top folder itself.
PathKind entry_components(std::string_view path, Components& out) {
  // The result counts only with Inside. "pkg/a/../b" returns Skip with "a" already stored.
  out.clear();
  if (path.empty() || path.front() == '/') return PathKind::Skip;
  bool first = true;
  std::size_t start = 0;
  // "pkg/./a//b/" gives {a, b}: the first part is dropped, then "." and the empty parts. The bound
  // is <= because a trailing slash leaves start equal to the size, where substr still returns an
  // empty part.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    // Tested before the first component is dropped, so a leading ".." is also caught.
    if (part == "..") return PathKind::Skip;
    if (first) {
      first = false;
      continue;
    }
    if (part == ".") continue;
    out.emplace_back(part);
  }
  return out.empty() ? PathKind::Skip : PathKind::Inside;
}

std::string join(const Components& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

// A relative link target that stays inside: leading ".." components only,
// no more of them than the link's folder is deep. Because links are never
// followed while unpacking and every link obeys this rule, resolving any
// chain of them cannot leave the folder.
bool link_stays_inside(std::string_view target, std::size_t link_depth) {
  // For a link at a/b/link the depth is 2: "../../c" passes with two steps up, "../../../c" fails
  // with three.
  if (target.empty() || target.front() == '/') return false;
  std::size_t ups = 0;
  bool descended = false;
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    std::string_view part = target.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // In "x/../y" the part x may itself be a link, so ".." after it need not lead back to the
      // link's folder. Such targets are refused, not worked out.
      if (descended) return false;
      ++ups;
    } else {
      descended = true;
    }
  }
  return ups <= link_depth;
}

struct PendingFolder {
  Components path;
  mode_t mode;
  timespec mtime;
};

class Unpacker {
 public:
  explicit Unpacker(const std::filesystem::path& destination) : destination_(destination) {}

  shell::Status open_root() {
    root_.reset(::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root_.get() < 0) return shell::fail(os_error("cannot open", destination_.string()));
    return {};
  }

  shell::Status entry(archive* reader, archive_entry* entry) {
    const char* raw_path = archive_entry_pathname(entry);
    if (raw_path == nullptr) return shell::fail("failed to unpack an entry without a path");
    name_ = raw_path;
    // From here on parts_ holds at least one component, which lets the writers use back() and
    // size() - 1. A skipped entry's data needs no reading, as the next header call passes over it.
    if (entry_components(name_, parts_) == PathKind::Skip) return {};
    target_ = (destination_ / join(parts_, parts_.size())).string();

    // Tested before the file type, because a hard link entry can carry the regular file type and
    // would then be written as a file of its own.
    if (const char* hardlink = archive_entry_hardlink(entry); hardlink != nullptr) {
      return write_hardlink(hardlink);
    }
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
        return write_file(reader, entry);
      case AE_IFDIR:
        return write_folder(entry);
      case AE_IFLNK:
        return write_symlink(entry);
      default:
        return fail("only files, folders and links can be unpacked");
    }
  }

  // Folder modes and times last: writing into a folder changes its time, and
  // a read-only mode would stop the entries below it.
  shell::Status finish() {
    // Deepest first: a parent's final mode may forbid opening what is below.
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
      const auto& folder = *it;
      // No entry is current any more, so both names are set again for the messages of fail().
      target_ = (destination_ / join(folder.path, folder.path.size())).string();
      name_ = join(folder.path, folder.path.size());
      auto fd = open_folder(folder.path, folder.path.size(), false);
      if (!fd) return std::unexpected(fd.error());
      if (::fchmod(fd->get(), folder.mode) != 0) return fail_errno("cannot set the mode");
      timespec times[2] = {{0, UTIME_OMIT}, folder.mtime};
      if (::futimens(fd->get(), times) != 0) return fail_errno("cannot set the time");
    }
    return {};
  }

 private:
  static std::string os_error(const char* what, const std::string& path) {
    return std::string(what) + " `" + path + "`: " + std::strerror(errno);
  }

  shell::Status fail(const std::string& reason) const {
    return shell::fail("failed to unpack `" + name_ + "` into `" + target_ + "`: " + reason);
  }
  // Call it straight after the failed system call, before anything else can change errno.
  shell::Status fail_errno(const char* what) const {
    return fail(std::string(what) + ": " + std::strerror(errno));
  }

  // Opens parts[0..count) below the root, never through a link; with create,
  // missing folders are made.
  shell::Result<Fd> open_folder(const Components& parts, std::size_t count, bool create) {
    // A duplicate, so that the loop can close each folder as it goes down without closing root_.
    // With a count of 0 the duplicate itself is the result.
    Fd current(::dup(root_.get()));
    if (current.get() < 0) return std::unexpected(fail_errno("cannot open the folder").error());
    for (std::size_t i = 0; i < count; ++i) {
      const char* part = parts[i].c_str();
      // O_NOFOLLOW guards only the last component of a path, which is why the path is opened one
      // part at a time.
      int fd = ::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT && create) {
        // A parent that has no entry of its own keeps this mode, less the umask. If its entry
        // comes later, write_folder() accepts the existing folder and finish() sets the mode.
        if (::mkdirat(current.get(), part, 0755) != 0 && errno != EEXIST) {
          return std::unexpected(fail_errno("cannot create a parent folder").error());
        }
        fd = ::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (fd < 0) {
        // Depending on the platform, a link opened with these flags gives ELOOP or ENOTDIR. A
        // plain file in the middle of the path gives ENOTDIR too.
        if (errno == ELOOP || errno == ENOTDIR) {
          std::string reason = join(parts, i + 1);
          reason.insert(0, 1, '`');
          reason.append("` is not a folder of the package (links are not followed)");
          return std::unexpected(fail(reason).error());
        }
        return std::unexpected(fail_errno("cannot open a parent folder").error());
      }
      current.reset(fd);
    }
    return current;
  }

  // Keeps the last parent folder open, so that a run of entries in one folder walks the path once.
  // The returned descriptor still belongs to parent_fd_: callers must not close it or use it after
  // a later call.
  shell::Result<int> parent() {
    std::size_t count = parts_.size() - 1;
    if (!parent_fd_.has_value() || parent_path_.size() != count ||
        !std::equal(parent_path_.begin(), parent_path_.end(), parts_.begin())) {
      // Emptied before the walk, so a failure cannot leave a descriptor that is taken for another
      // folder's.
      parent_fd_.reset();
      auto fd = open_folder(parts_, count, true);
      if (!fd) return std::unexpected(fd.error());
      parent_fd_.emplace(std::move(*fd));
      parent_path_.assign(parts_.begin(), parts_.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return parent_fd_->get();
  }

  // Makes room for a new non-folder entry: a later entry replaces an earlier
  // one, but never a folder.
  shell::Status clear_name(int dir, const char* name) {
    if (::unlinkat(dir, name, 0) != 0 && errno != ENOENT) {
      return fail_errno("cannot replace the existing entry");
    }
    return {};
  }

  static timespec entry_mtime(archive_entry* entry) {
    return timespec{static_cast<time_t>(archive_entry_mtime(entry)),
                    archive_entry_mtime_is_set(entry) ? archive_entry_mtime_nsec(entry) : 0};
  }

  shell::Status write_file(archive* reader, archive_entry* entry) {
    auto dir = parent();
    if (!dir) return std::unexpected(dir.error());
    const char* name = parts_.back().c_str();
    // O_EXCL makes an existing name an error, even a link. The name is then removed and created
    // anew, so the old file is not truncated and other hard links to it keep their content.
    int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Fd fd(::openat(*dir, name, flags, 0600));
    if (fd.get() < 0 && errno == EEXIST) {
      if (auto ok = clear_name(*dir, name); !ok) return ok;
      fd.reset(::openat(*dir, name, flags, 0600));
    }
    if (fd.get() < 0) return fail_errno("cannot create the file");

    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t end = 0;
    for (;;) {
      int rc = archive_read_data_block(reader, &block, &size, &offset);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_WARN) return fail(archive_message(reader, "cannot read the entry's data"));
      const char* bytes = static_cast<const char*>(block);
      while (size > 0) {
        // Blocks carry their own offset, so gaps in a sparse file are left as holes. A short write
        // moves pointer, size and offset on together and the loop writes the rest.
        ssize_t n = ::pwrite(fd.get(), bytes, size, offset);
        if (n < 0) {
          if (errno == EINTR) continue;
          return fail_errno("cannot write the file");
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += n;
      }
      end = offset;
    }
    // A sparse entry may end in a hole.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > end) {
      if (::ftruncate(fd.get(), archive_entry_size(entry)) != 0)
        return fail_errno("cannot size the file");
    }
    // fchmod is not cut down by the umask, unlike the mode given to openat. The mask drops the
    // set-user-ID, set-group-ID and sticky bits.
    if (::fchmod(fd.get(), archive_entry_perm(entry) & 0777) != 0)
      return fail_errno("cannot set the mode");
    // Set after the last write, which would change the time again. UTIME_OMIT leaves the access
    // time alone.
    timespec times[2] = {{0, UTIME_OMIT}, entry_mtime(entry)};
    if (::futimens(fd.get(), times) != 0) return fail_errno("cannot set the time");
    return {};
  }

  shell::Status write_folder(archive_entry* entry) {
    auto dir = parent();
    if (!dir) return std::unexpected(dir.error());
    const char* name = parts_.back().c_str();
    // The owner needs write and search rights for the entries below, whatever the final mode is.
    if (::mkdirat(*dir, name, 0700) != 0) {
      if (errno != EEXIST) return fail_errno("cannot create the folder");
      struct stat st {};
      // The folder may already exist because a child came before it or its entry is repeated. The
      // link itself is inspected, so a link to a folder does not pass as one.
      if (::fstatat(*dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail_errno("cannot inspect the folder");
      if (!S_ISDIR(st.st_mode)) return fail("an earlier entry of another kind has the same path");
    }
    folders_.push_back(PendingFolder{parts_, static_cast<mode_t>(archive_entry_perm(entry) & 0777),
                                     entry_mtime(entry)});
    return {};
  }

  shell::Status write_symlink(archive_entry* entry) {
    const char* target = archive_entry_symlink(entry);
    if (target == nullptr) return fail("the link has no target");
    // The depth is the number of folders between the destination and the link: 0 for a link
    // directly in it, where any ".." is refused.
    if (!link_stays_inside(target, parts_.size() - 1)) {
      return fail(std::string("the link points outside the package folder (to `") + target + "`)");
    }
    auto dir = parent();
    if (!dir) return std::unexpected(dir.error());
    const char* name = parts_.back().c_str();
    if (::symlinkat(target, *dir, name) != 0) {
      if (errno != EEXIST) return fail_errno("cannot create the link");
      if (auto ok = clear_name(*dir, name); !ok) return ok;
      if (::symlinkat(target, *dir, name) != 0) return fail_errno("cannot create the link");
    }
    timespec times[2] = {{0, UTIME_OMIT}, entry_mtime(entry)};
    // Without the flag the time would go to the file the link points to.
    if (::utimensat(*dir, name, times, AT_SYMLINK_NOFOLLOW) != 0)
      return fail_errno("cannot set the time");
    return {};
  }

  shell::Status write_hardlink(const char* link_target) {
    Components target;
    // The target is written as an archive path, so it loses its top folder in the same way:
    // "pkg/bin/a" becomes bin/a.
    if (entry_components(link_target, target) == PathKind::Skip) {
      return fail(std::string("the hard link points outside the package folder (to `") +
                  link_target + "`)");
    }
    // Opened apart from parent(), whose single cached folder is needed for the new name. Nothing
    // is created here, so a missing target folder is an error.
    auto target_dir = open_folder(target, target.size() - 1, false);
    if (!target_dir) return std::unexpected(target_dir.error());
    auto dir = parent();
    if (!dir) return std::unexpected(dir.error());
    const char* name = parts_.back().c_str();
    const char* from = target.back().c_str();
    if (::linkat(target_dir->get(), from, *dir, name, 0) != 0) {
      if (errno != EEXIST) return fail_errno("cannot create the hard link");
      if (auto ok = clear_name(*dir, name); !ok) return ok;
      if (::linkat(target_dir->get(), from, *dir, name, 0) != 0) {
        return fail_errno("cannot create the hard link");
      }
    }
    return {};
  }

  std::filesystem::path destination_;
  Fd root_;
  std::string name_;
  std::string target_;
  Components parts_;
  // Describes parent_fd_ and has meaning only while that holds a value.
  Components parent_path_;
  std::optional<Fd> parent_fd_;
  std::vector<PendingFolder> folders_;
};

}  // namespace

std::vector<std::string> package_entry_components(std::string_view path) {
  Components parts;
  if (entry_components(path, parts) == PathKind::Skip) parts.clear();
  return parts;
}

shell::Status unpack_package(std::span<const std::uint8_t> package,
                             const std::filesystem::path& destination) {
  std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) return shell::fail("cannot create the archive reader");
  // Only gzip and tar support is added, so a zip or xz package is refused.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK) {
    return shell::fail("failed to read the package archive: " +
                       archive_message(reader.get(), "unknown error"));
  }
  Unpacker unpacker(destination);
  if (auto ok = unpacker.open_root(); !ok) return ok;
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // Warnings do not stop the unpacking; only codes below ARCHIVE_WARN do.
    if (rc < ARCHIVE_WARN) {
      return shell::fail("failed to read the package archive: " +
                         archive_message(reader.get(), "unknown error"));
    }
    // The first failure ends the work without removing what was already written, so the caller is
    // left with a partly filled folder.
    if (auto ok = unpacker.entry(reader.get(), entry); !ok) return ok;
  }
  return unpacker.finish();
}

}  // namespace velto_desk
