#include "privileged_install.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app_folder.h"
#include "folder_exchange.h"
#include "package_unpack.h"
#include "semver.h"
#include "signature_check.h"

namespace velto_desk {

namespace {

// The same bounds as the download: nothing bigger was ever verified.
constexpr std::size_t MAX_PACKAGE_FILE_BYTES = std::size_t{512} << 20;
constexpr std::size_t MAX_SIGNATURE_FILE_BYTES = std::size_t{64} << 10;

std::string os_error(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

PrivilegedInstallResult refused(int code, std::string message) {
  return {code, shell::fail(std::move(message))};
}

// Everything below happens by path, as root: nobody else may be able to
// change what the path names meanwhile. Every folder from the target's
// parent up to / is root's, and one that others may write has the sticky
// bit (as /tmp has), which keeps them from renaming what is not theirs; in
// such a folder the target must be root's as well.
shell::Status check_only_root_changes(const std::filesystem::path& target,
                                      const struct stat& target_stat) {
  bool parent_shared = false;
  for (std::filesystem::path p = target.parent_path();; p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
      return shell::fail(os_error("cannot inspect " + p.string(), errno));
    bool shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (shared && (st.st_mode & S_ISVTX) == 0)) {
      return shell::fail("the target's folder " + p.string() +
                         " may be changed by others than the administrator");
    }
    if (p == target.parent_path()) parent_shared = shared;
    if (p == p.parent_path()) break;
  }
  if (parent_shared && target_stat.st_uid != 0) {
    return shell::fail("the target " + target.string() +
                       " lies in a shared folder and is not the administrator's");
  }
  return {};
}

// A marked application folder at a path that passes no link.
shell::Result<shell::SemVer> check_target(const std::filesystem::path& target) {
  if (!target.is_absolute() || target != target.lexically_normal() || !target.has_filename()) {
    return shell::fail("the target must be an absolute path without a trailing slash: " +
                       target.string());
  }
  char* resolved = ::realpath(target.c_str(), nullptr);
  bool same = resolved != nullptr && target == resolved;
  std::free(resolved);
  if (!same)
    return shell::fail("the target is not a folder reached without links: " + target.string());
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return shell::fail("the target is not a folder: " + target.string());
  }
  if (auto ok = check_only_root_changes(target, st); !ok) return std::unexpected(ok.error());
  auto installed = read_app_marker(target);
  if (!installed) {
    return shell::fail("the target is not an application folder: " + installed.error().message);
  }
  return installed;
}

// Opens path with the file-system rights of caller (this thread only), so
// root reads nothing on the caller's behalf that the caller could not.
int open_as(const std::filesystem::path& path, std::optional<uid_t> caller) {
  if (!caller) return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  gid_t group = static_cast<gid_t>(-1);
  if (const passwd* user = ::getpwuid(*caller)) group = user->pw_gid;
  if (group == static_cast<gid_t>(-1)) {
    errno = EPERM;
    return -1;
  }
  ::setfsgid(group);
  ::setfsuid(*caller);
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  int error = errno;
  ::setfsuid(0);
  ::setfsgid(0);
  errno = error;
  return fd;
}

// Reads a regular file whole, never through a link and never blocking on a
// special file put in its place. With a caller, the file must be the
// caller's own.
shell::Result<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path,
                                                    std::size_t limit,
                                                    std::optional<uid_t> caller) {
  int fd = open_as(path, caller);
  if (fd < 0) return shell::fail(os_error("cannot open " + path.string(), errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (caller && st.st_uid != *caller) ||
      static_cast<std::size_t>(st.st_size) > limit) {
    ::close(fd);
    return shell::fail(path.string() +
                       " is not a regular file of an acceptable size that the caller owns");
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return shell::fail(os_error("cannot read " + path.string(), error));
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      return shell::fail(path.string() + " grew beyond an acceptable size");
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

// Every entry below dir gets uid:gid, links included (never followed), and
// loses group and other write permission.
shell::Status seal_tree(int dir, uid_t uid, gid_t gid) {
  int copy = ::dup(dir);
  if (copy < 0) return shell::fail(os_error("cannot read a folder", errno));
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return shell::fail(os_error("cannot read a folder", errno));
  }
  shell::Status result;
  while (dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fchownat(dir, name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0) {
      result = shell::fail(os_error("cannot give " + name + " its owner", errno));
      break;
    }
    if (S_ISLNK(st.st_mode)) continue;
    if (::fchmodat(dir, name.c_str(), st.st_mode & 0755, 0) != 0) {
      result = shell::fail(os_error("cannot set the mode of " + name, errno));
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        result = shell::fail(os_error("cannot open " + name, errno));
        break;
      }
      result = seal_tree(child, uid, gid);
      ::close(child);
      if (!result) break;
    }
  }
  ::closedir(stream);
  return result;
}

}  // namespace

std::filesystem::path signature_file_for(const std::filesystem::path& package_file) {
  return package_file.string() + ".sig";
}

PrivilegedInstallResult install_privileged(const PrivilegedInstallRequest& request) {
  auto installed = check_target(request.target);
  if (!installed) return {EXCHANGE_BAD_ARGUMENTS, std::unexpected(installed.error())};
  auto announced = parse_semver(request.version);
  if (!announced) return refused(EXCHANGE_BAD_ARGUMENTS, "not a version: " + request.version);

  auto package = read_whole(request.package_file, MAX_PACKAGE_FILE_BYTES, request.caller);
  if (!package) return {EXCHANGE_FAILED_RESTORED, std::unexpected(package.error())};
  auto signature = read_whole(signature_file_for(request.package_file), MAX_SIGNATURE_FILE_BYTES,
                              request.caller);
  if (!signature) return {EXCHANGE_FAILED_RESTORED, std::unexpected(signature.error())};
  std::string signature_text(signature->begin(), signature->end());
  if (auto ok = verify_update_signature(*package, signature_text, request.public_key,
                                        SignedVersionRule{request.version, false});
      !ok) {
    return {EXCHANGE_FAILED_RESTORED, ok};
  }
  if (auto ok = check_package_shape(*package, request.version); !ok) {
    return {EXCHANGE_FAILED_RESTORED, ok};
  }
  // A signed older release is still signed: it must not replace a newer one.
  if (compare_semver(*announced, *installed) <= 0) {
    return refused(EXCHANGE_FAILED_RESTORED, "version " + request.version +
                                                 " is not newer than the installed version " +
                                                 format_semver(*installed));
  }

  struct stat target {};
  if (::lstat(request.target.c_str(), &target) != 0) {
    return refused(EXCHANGE_FAILED_RESTORED,
                   os_error("cannot inspect " + request.target.string(), errno));
  }
  std::filesystem::path parent = request.target.parent_path();
  clear_stale_working_folders(parent);
  int error = 0;
  std::filesystem::path work = make_working_folder(parent, "new", &error);
  if (work.empty()) {
    return refused(EXCHANGE_FAILED_RESTORED,
                   os_error("cannot create a working folder in " + parent.string(), error));
  }
  // Whatever happens below, the working folder goes; after an exchange it
  // holds the previous version.
  struct RemoveAtEnd {
    std::filesystem::path path;
    ~RemoveAtEnd() { remove_tree(path); }
  } remove_at_end{work};

  if (auto ok = unpack_package(*package, work); !ok) return {EXCHANGE_FAILED_RESTORED, ok};
  int root = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0)
    return refused(EXCHANGE_FAILED_RESTORED, os_error("cannot open " + work.string(), errno));
  shell::Status sealed = seal_tree(root, target.st_uid, target.st_gid);
  if (sealed && ::fchown(root, target.st_uid, target.st_gid) != 0) {
    sealed = shell::fail(os_error("cannot give " + work.string() + " its owner", errno));
  }
  ::close(root);
  if (!sealed) return {EXCHANGE_FAILED_RESTORED, sealed};
  if (auto ok = check_app_folder(work, request.version); !ok) return {EXCHANGE_FAILED_RESTORED, ok};
  // Complete: only now may others look inside.
  if (::chmod(work.c_str(), 0755) != 0) {
    return refused(EXCHANGE_FAILED_RESTORED,
                   os_error("cannot set the mode of " + work.string(), errno));
  }

  int code = replace_folder_privileged(request.target, work);
  if (code == EXCHANGE_DONE) return {EXCHANGE_DONE, {}};
  if (code == EXCHANGE_FAILED_LEFT_ASIDE) {
    return refused(
        code, "the previous version was left at " + previous_version_path(request.target).string());
  }
  return refused(code, "the folders could not be exchanged");
}

}  // namespace velto_desk
