/*
 * Swaps an application folder for its replacement and deletes the old one.
 * replace_folder_privileged tries the one-step exchange first and falls back to two renames
 * through a side path, undoing the first if the second fails. Deletion works through open folder
 * handles and goes on after an error, reporting the first one met.
 */
#include "folder_exchange.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace velto_desk {

namespace {

// Empties the folder open at dir (which it closes), then nothing else: the
// caller removes the folder itself. Each level is reached with openat and
// O_NOFOLLOW, so a link swapped in meanwhile is removed, never entered.
int empty_folder(int dir) {
  // A read-only folder cannot lose entries; it is ours to delete anyway.
  ::fchmod(dir, 0700);
  // On success the stream owns dir, so closedir closes it; on failure it must be closed by hand.
  DIR* stream = ::fdopendir(dir);
  if (stream == nullptr) {
    int error = errno;
    ::close(dir);
    return error;
  }
  int result = 0;
  while (dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (::unlinkat(dir, name.c_str(), 0) == 0) continue;
    // These two codes are how unlink refuses a folder, so they lead on to the descent. Another
    // error is recorded, except ENOENT, since an entry already gone is what was wanted.
    if (errno != EISDIR && errno != EPERM) {
      if (result == 0 && errno != ENOENT) result = errno;
      continue;
    }
    int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      if (result == 0) result = errno;
      continue;
    }
    if (int error = empty_folder(child); error != 0 && result == 0) result = error;
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && result == 0) result = errno;
  }
  ::closedir(stream);
  return result;
}

}  // namespace

int exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return errno;
  return 0;
}

int remove_tree(const std::filesystem::path& path) {
  // Trying unlink first removes a file or a link itself, so a link to a folder never reaches the
  // open below.
  if (::unlink(path.c_str()) == 0) return 0;
  if (errno == ENOENT) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return errno == ENOENT ? 0 : errno;
  int result = empty_folder(dir);
  if (::rmdir(path.c_str()) != 0 && result == 0) result = errno;
  return result;
}

std::filesystem::path previous_version_path(const std::filesystem::path& installed) {
  std::string name = installed.filename().string();
  constexpr std::string_view APP = ".app";
  constexpr std::string_view MARK = " (previous version)";
  // "Desk.app" becomes "Desk (previous version).app"; a name that is just ".app" has no stem and
  // gets the mark at its end.
  if (name.size() > APP.size() && name.ends_with(APP)) {
    name.insert(name.size() - APP.size(), MARK);
  } else {
    name += MARK;
  }
  return installed.parent_path() / name;
}

int replace_folder_privileged(const std::filesystem::path& installed,
                              const std::filesystem::path& replacement) {
  if (exchange_folders(replacement, installed) == 0) {
    // The result is ignored because the new version is already in place; leftovers do not undo the
    // install.
    remove_tree(replacement);  // now the old folder
    return EXCHANGE_DONE;
  }
  std::filesystem::path aside = previous_version_path(installed);
  struct stat st {};
  // A folder already at the side path is left alone, and nothing has been moved yet, so the
  // installed folder is unchanged.
  if (::lstat(aside.c_str(), &st) == 0) return EXCHANGE_FAILED_RESTORED;
  if (::rename(installed.c_str(), aside.c_str()) != 0) return EXCHANGE_FAILED_RESTORED;
  if (::rename(replacement.c_str(), installed.c_str()) == 0) {
    remove_tree(aside);
    return EXCHANGE_DONE;
  }
  // Between the two renames nothing stands at the installed path, so the old folder is moved back
  // at once if the replacement cannot take its place.
  if (::rename(aside.c_str(), installed.c_str()) == 0) return EXCHANGE_FAILED_RESTORED;
  return EXCHANGE_FAILED_LEFT_ASIDE;
}

}  // namespace velto_desk
