#include "package_install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app_folder.h"
#include "folder_exchange.h"
#include "package_unpack.h"
#include "privileged_install.h"
#include "shell/platform.h"
#include "shell/process_end.h"
#include "updater.h"

extern char** environ;

namespace velto_desk {

namespace {

std::string os_error(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

bool is_permission_error(int error) { return error == EACCES || error == EPERM; }

// The two fresh working folders, removed when the install ends unless one
// must be kept because it holds the only copy of the previous application.
class WorkingFolders {
 public:
  shell::Status create(const std::filesystem::path& staging) {
    for (auto [slot, role] : {std::pair{&new_folder, "new"}, std::pair{&old_folder, "old"}}) {
      int error = 0;
      *slot = make_working_folder(staging, role, &error);
      if (slot->empty()) {
        return shell::fail(
            os_error("cannot create a working folder in " + staging.string(), error));
      }
    }
    return {};
  }
  ~WorkingFolders() {
    if (!new_folder.empty()) remove_tree(new_folder);
    if (!old_folder.empty() && !keep_old) remove_tree(old_folder);
  }

  std::filesystem::path new_folder;
  std::filesystem::path old_folder;
  bool keep_old = false;
};

// The user may not replace the folder: its parent, or the folder itself
// (whose ".." a move rewrites), refuses writes.
bool needs_privilege(const std::filesystem::path& bundle) {
  for (const auto& path : {bundle.parent_path(), bundle}) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && is_permission_error(errno)) {
      return true;
    }
  }
  return false;
}

// A private copy of the verified package for the helper: a file only this
// user can read or write, in a folder only this user can enter.
shell::Status write_private_file(const std::filesystem::path& path, const void* data,
                                 std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return shell::fail(os_error("cannot create " + path.string(), errno));
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return shell::fail(os_error("cannot write " + path.string(), error));
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return shell::fail(os_error("cannot write " + path.string(), errno));
  return {};
}

// error has meaning only for Failed. NeedsPrivilege is returned only before the bundle has been
// renamed aside, so the caller can still try the helper.
struct Outcome {
  enum Kind { Done, NeedsPrivilege, Failed } kind;
  shell::Status error;
};

// Plain file operations: the exchange, else moves through the old working
// folder.
Outcome replace_unprivileged(const std::filesystem::path& bundle, WorkingFolders& folders) {
  int error = exchange_folders(folders.new_folder, bundle);
  if (error == 0) return {Outcome::Done, {}};
  if (is_permission_error(error)) return {Outcome::NeedsPrivilege, {}};

  // The old folder already exists, so the application goes inside it under its own name: /opt/app
  // is parked as app within the old working folder.
  std::filesystem::path parked = folders.old_folder / bundle.filename();
  if (::rename(bundle.c_str(), parked.c_str()) != 0) {
    error = errno;
    if (is_permission_error(error)) return {Outcome::NeedsPrivilege, {}};
    return {Outcome::Failed,
            shell::fail(os_error("cannot move " + bundle.string() + " aside", error))};
  }
  // Between the two renames nothing stands at the bundle path. On success the previous application
  // stays parked and goes away with the old working folder.
  if (::rename(folders.new_folder.c_str(), bundle.c_str()) == 0) return {Outcome::Done, {}};
  // Saved at once because the rename back can overwrite errno. From here on even a permission
  // error ends as Failed.
  error = errno;
  if (::rename(parked.c_str(), bundle.c_str()) != 0) {
    // The old working folder now holds the only copy of the application.
    folders.keep_old = true;
    return {Outcome::Failed, shell::fail(previous_app_left_at(parked))};
  }
  return {Outcome::Failed,
          shell::fail(os_error("cannot move the new app to " + bundle.string(), error))};
}

// The helper, run with administrator rights, does the whole install by
// itself from the package bytes; nothing staged here is used.
shell::Status replace_privileged(const std::filesystem::path& bundle, const Update& update,
                                 std::span<const std::uint8_t> package,
                                 const std::filesystem::path& temp_dir,
                                 const InstallOptions& options) {
  int error = 0;
  std::filesystem::path folder = make_working_folder(temp_dir, "package", &error);
  if (folder.empty()) {
    return shell::fail(os_error("cannot create a working folder in " + temp_dir.string(), error));
  }
  struct RemoveAtEnd {
    std::filesystem::path path;
    ~RemoveAtEnd() { remove_tree(path); }
  } remove_at_end{folder};
  std::filesystem::path package_file = folder / "package.tar.gz";
  if (auto ok = write_private_file(package_file, package.data(), package.size()); !ok) return ok;
  if (auto ok = write_private_file(signature_file_for(package_file), update.signature.data(),
                                   update.signature.size());
      !ok) {
    return ok;
  }

  std::filesystem::path helper =
      options.exchange_helper.empty() ? bundle / EXCHANGE_HELPER_NAME : options.exchange_helper;
  const PrivilegedRunner& run = options.run_privileged ? options.run_privileged : run_with_pkexec;
  bool done = false;
  {
    // A quit that arrives now waits for the helper: its outcome decides
    // what is left at the folder's path.
    shell::ExitGuard guard;
    done = static_cast<bool>(
        run(helper, {"install", package_file.string(), bundle.string(), update.version}));
  }
  if (done) return {};
  std::filesystem::path aside = previous_version_path(bundle);
  struct stat st {};
  if (::lstat(bundle.c_str(), &st) != 0 && ::lstat(aside.c_str(), &st) == 0) {
    return shell::fail(previous_app_left_at(aside));
  }
  return shell::fail(MOVE_INTO_PLACE_FAILED);
}

// Unpacks into working folders here and exchanges with the user's own
// rights. NeedsPrivilege when the file system refuses for lack of them.
Outcome replace_as_user(const std::filesystem::path& bundle, const Update& update,
                        std::span<const std::uint8_t> package,
                        const std::filesystem::path& temp_dir) {
  auto staging = choose_staging(bundle, temp_dir);
  if (!staging) return {Outcome::Failed, std::unexpected(staging.error())};
  WorkingFolders folders;
  if (auto ok = folders.create(*staging); !ok) return {Outcome::Failed, ok};
  if (auto ok = unpack_package(package, folders.new_folder); !ok) return {Outcome::Failed, ok};
  if (auto ok = check_app_folder(folders.new_folder, update.version); !ok) {
    return {Outcome::Failed, ok};
  }
  if (::chmod(folders.new_folder.c_str(), 0755) != 0) {
    return {Outcome::Failed,
            shell::fail(os_error("cannot set the mode of " + folders.new_folder.string(), errno))};
  }
  // A quit that arrives now waits: a folder half replaced is no
  // application at all.
  shell::ExitGuard guard;
  return replace_unprivileged(bundle, folders);
}

}  // namespace

std::string previous_app_left_at(const std::filesystem::path& where) {
  return "failed to install the update and to restore the previous app, which was left at " +
         where.string();
}

// rename cannot cross file systems, so the staging folder must have the bundle's device number.
// With /tmp on a separate tmpfs and the bundle at /opt/app, the choice falls to /opt. An empty or
// missing temp_dir is passed over, not reported.
shell::Result<std::filesystem::path> choose_staging(const std::filesystem::path& bundle,
                                                    const std::filesystem::path& temp_dir) {
  struct stat app {};
  if (::stat(bundle.c_str(), &app) != 0)
    return shell::fail(os_error("cannot inspect " + bundle.string(), errno));
  struct stat candidate {};
  if (!temp_dir.empty() && ::stat(temp_dir.c_str(), &candidate) == 0 &&
      candidate.st_dev == app.st_dev) {
    return temp_dir;
  }
  std::filesystem::path parent = bundle.parent_path();
  if (::stat(parent.c_str(), &candidate) == 0 && candidate.st_dev == app.st_dev) return parent;
  return shell::fail(NOT_SAME_MOUNT);
}

shell::Status run_with_pkexec(const std::filesystem::path& helper,
                              const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {VELTO_PKEXEC_PATH, helper.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (int error = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
      error != 0) {
    return shell::fail(os_error("cannot run pkexec", error));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return shell::fail(os_error("cannot wait for pkexec", errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return shell::fail("the privileged exchange did not succeed");
  }
  return {};
}

shell::Status replace_application_folder(const std::filesystem::path& bundle, const Update& update,
                                         std::span<const std::uint8_t> package,
                                         const std::filesystem::path& temp_dir,
                                         const InstallOptions& options) {
  if (!needs_privilege(bundle)) {
    Outcome outcome = replace_as_user(bundle, update, package, temp_dir);
    if (outcome.kind == Outcome::Done) return {};
    if (outcome.kind == Outcome::Failed) return outcome.error;
  }
  return replace_privileged(bundle, update, package, temp_dir, options);
}

shell::Status install_update_package(const Update& update, std::span<const std::uint8_t> package,
                                     const InstallOptions& options) {
  std::filesystem::path executable =
      options.executable.empty() ? shell::current_executable() : options.executable;
  if (executable.empty()) return shell::fail("cannot obtain the path of the running executable");
  std::filesystem::path bundle = executable.parent_path();
  // Only the marked application folder is ever replaced.
  if (bundle.empty() || !bundle.is_absolute() || !read_app_marker(bundle)) {
    return shell::fail(EXTRACT_PATH_UNKNOWN);
  }

  std::filesystem::path temp_dir = options.temp_dir;
  if (temp_dir.empty()) {
    std::error_code ignored;
    temp_dir = std::filesystem::temp_directory_path(ignored);
  }
  // What earlier installs left when their process was killed.
  clear_stale_working_folders(temp_dir);
  clear_stale_working_folders(bundle.parent_path());

  if (auto ok = replace_application_folder(bundle, update, package, temp_dir, options); !ok) {
    return ok;
  }
  // Refresh the folder's time so desktop caches notice the new version.
  ::utimensat(AT_FDCWD, bundle.c_str(), nullptr, 0);
  return {};
}

}  // namespace velto_desk
