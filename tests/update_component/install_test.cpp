/*
 * Runs package installs against a small application folder in a temporary directory, then compares
 * the resulting tree, its neighbours and the working folders with what should remain. The Install
 * fixture lays out the old application and fills InstallOptions; a test calls install() and
 * inspects the disk through tree() and names_in(). PrivilegedInstall makes the parent folder
 * read-only, so the exchange has to go through the run_privileged callback, which records its
 * arguments in calls_. Staging, the name of a set-aside folder and the helper's argument checks
 * are tested on their own, and the last test reads the folder from a second thread during twenty
 * installs.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "fixture.h"
#include "folder_exchange.h"
#include "package_install.h"
#include "updater.h"

namespace velto_desk {
namespace {

using namespace update_test;

// Looks at one level only; the set makes the comparison independent of the order in which the
// directory is listed.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir))
    out.insert(entry.path().filename().string());
  return out;
}

// Takes away, on this thread only, the capabilities that let root ignore
// file permissions, so a read-only folder refuses root as it refuses anyone.
// Programs started from here get them back when they execute.
class WithoutFileOverrides {
 public:
  // Without root there is nothing to take away: active_ stays false and the destructor does
  // nothing.
  WithoutFileOverrides() {
    if (::geteuid() != 0) return;
    // Pid 0 means the calling thread. Version 3 of the interface passes two 32-bit words per
    // capability set, hence the arrays of two.
    header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    // Works on a copy so that saved_ still holds the full set for the destructor.
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    // These capabilities are numbers 1, 2 and 3, so their bits lie in the first word; CAP_FOWNER
    // clears bit 3, mask 0x8. Only the effective set shrinks: the permitted set must stay, or the
    // thread could not raise them again.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      reduced[0].effective &= ~(1u << cap);
    }
    active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  // Must run on the thread that constructed the object, since capabilities belong to a thread. As
  // a local of a test body it ends before TearDown, which therefore has the full rights again.
  ~WithoutFileOverrides() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// In the form tree() returns, with paths relative to the bundle. Must be kept in step with
// make_old_bundle().
const std::map<std::string, std::string> OLD_TREE = {
    {"velto-desk", "old binary"}, {"old-only", "x"}, {"lib", "dir"}, {"lib/libold.so", "old lib"}};
// What new_package() should unpack to: its top folder "Velto Desk/" does not appear, because its
// contents become the bundle itself.
const std::map<std::string, std::string> NEW_TREE = {{"velto-desk", "new binary"},
                                                     {"lib", "dir"},
                                                     {"lib/libnew.so", "new lib"},
                                                     {"lib/libnew.so.1", "-> libnew.so"}};

// The top folder is deliberately named differently from the installed "velto-desk-1", so a test
// also shows that the installed folder keeps its own name.
std::vector<std::uint8_t> new_package() {
  return make_package(
      {entry_folder("Velto Desk/"), entry_file("Velto Desk/velto-desk", "new binary", 0755),
       entry_folder("Velto Desk/lib/"), entry_file("Velto Desk/lib/libnew.so", "new lib"),
       entry_symlink("Velto Desk/lib/libnew.so.1", "libnew.so")});
}

class Install : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp());
    make_old_bundle(dir_ / "apps" / "velto-desk-1");
    // The installer gets no folder, only this path; the folder that holds the executable is the
    // one replaced.
    options_.executable = bundle() / "velto-desk";
    options_.temp_dir = temp();
    options_.exchange_helper = EXCHANGE_HELPER;
    // Stands in for the administrator prompt: it notes the arguments, then runs the real helper as
    // a plain child process. Any status but 0, including the -1 of a program that could not start,
    // becomes a failure.
    options_.run_privileged = [this](const fs::path& helper, const std::vector<std::string>& args) {
      calls_.push_back(args);
      std::vector<std::string> argv = {helper.string()};
      argv.insert(argv.end(), args.begin(), args.end());
      if (run(argv) != 0) return shell::Status(shell::fail("the helper failed"));
      return shell::Status();
    };
  }

  // Also moves bundle_ to the new place. options_.executable does not follow, so a caller that
  // uses this after SetUp has to set it again.
  void make_old_bundle(const fs::path& where) {
    bundle_ = where;
    fs::create_directories(bundle_ / "lib");
    write_text(bundle_ / "velto-desk", "old binary");
    write_text(bundle_ / "old-only", "x");
    write_text(bundle_ / "lib/libold.so", "old lib");
  }

  fs::path bundle() const { return bundle_; }
  fs::path temp() const { return dir_ / "tmp"; }
  // Passes an empty Update, so the results depend on the package and options_ alone.
  shell::Status install(const std::vector<std::uint8_t>& package) {
    return install_update_package(Update{}, package, options_);
  }

  TempDir dir_;
  fs::path bundle_;
  InstallOptions options_;
  // Arguments of each helper request in order, without the helper's own path; empty means the
  // exchange needed no extra rights.
  std::vector<std::vector<std::string>> calls_;
};

TEST_F(Install, ReplacesTheApplicationFolderWithThePackage) {
  // Two seconds of slack, because st_mtime is compared in whole seconds and file times can lag
  // slightly behind the clock.
  auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
  auto ok = install(new_package());
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(tree(bundle()), NEW_TREE);
  struct stat st {};
  ASSERT_EQ(::stat(bundle().c_str(), &st), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so a folder left with a
  // private 0700 mode would fail here.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // The folder must carry the time of the install; an entry's default time of 1'600'000'000 would
  // be far too old.
  EXPECT_GE(st.st_mtime, std::chrono::system_clock::to_time_t(before));
  // The working folders are gone and nothing was left beside the folder.
  EXPECT_TRUE(fs::is_empty(temp()));
  EXPECT_EQ(names_in(bundle().parent_path()), std::set<std::string>{"velto-desk-1"});
  EXPECT_TRUE(calls_.empty());
}

TEST_F(Install, AFailedUnpackLeavesTheOldFolderAndNoWorkingFolders) {
  // The first entry is valid, so the failure comes from the second one: from inside "Velto Desk/"
  // its target climbs out of the unpacked folder.
  auto bad = make_package({entry_file("Velto Desk/velto-desk", "new binary"),
                           entry_symlink("Velto Desk/escape", "../../../etc")});
  auto ok = install(bad);
  ASSERT_FALSE(ok);
  // Only the beginning is compared, since the working folder's name goes on after "new-".
  EXPECT_TRUE(ok.error().message.starts_with("failed to unpack `Velto Desk/escape` into `" +
                                             temp().string() + "/velto-desk-update-new-"))
      << ok.error().message;
  EXPECT_EQ(tree(bundle()), OLD_TREE);
  EXPECT_TRUE(fs::is_empty(temp()));
}

TEST_F(Install, ExecutablePathIsRequired) {
  // A bare file name has no parent folder, so there is nothing to replace.
  options_.executable = "velto-desk";
  auto ok = install(new_package());
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().message, "Failed to determine updater package extract path.");
}

TEST(Staging, TemporaryFolderOnlyWhenOnTheSameFileSystem) {
  TempDir dir;
  fs::create_directories(dir / "tmp");
  fs::create_directories(dir / "apps/bundle");
  // Both folders lie in one TempDir and so share a file system; the temporary folder itself is
  // returned, not a new one below it.
  EXPECT_EQ(choose_staging(dir / "apps/bundle", dir / "tmp").value(), dir / "tmp");

  struct stat shm {
  }, tmp{}, dev{};
  // st_dev identifies the file system. The case needs /dev/shm to differ from both the temporary
  // folder and /dev, otherwise a staging place would be found.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 ||
      ::stat("/dev", &dev) != 0 || shm.st_dev == tmp.st_dev || shm.st_dev == dev.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on its own file system";
  }
  // /dev/shm is a mount point: neither the temporary folder nor its parent
  // (/dev) is on its file system.
  auto none = choose_staging("/dev/shm", dir / "tmp");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "temp directory is not on the same mount point as the app");
}

TEST_F(Install, StagesBesideTheFolderWhenTheTemporaryFolderIsElsewhere) {
  struct stat shm {
  }, tmp{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(temp().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on its own file system";
  }
  TempDir unused;
  std::string pattern = "/dev/shm/velto-update-test-XXXXXX";
  // mkdtemp writes the final name over the X's in pattern, so pattern is the real path afterwards.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  fs::path apps = pattern;
  make_old_bundle(apps / "Velto Desk");
  // SetUp pointed this at the first bundle; without the change the install would replace that one
  // instead.
  options_.executable = bundle() / "velto-desk";
  auto ok = install(new_package());
  EXPECT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(tree(bundle()), NEW_TREE);
  // Staging took place in this folder, so a leftover working folder would show up as a second
  // name.
  EXPECT_EQ(names_in(apps), std::set<std::string>{"Velto Desk"});
  EXPECT_TRUE(fs::is_empty(temp()));
  // This folder is outside dir_, so the fixture does not delete it.
  fs::remove_all(apps);
}

class PrivilegedInstall : public Install {
 protected:
  void SetUp() override {
    Install::SetUp();
    // Comes after the base SetUp, which still has to create the bundle here. Mode 0555 blocks
    // renames in the parent, while the bundle and the temporary folder stay writable.
    fs::permissions(bundle().parent_path(), fs::perms(0555));
  }
  // Write permission has to return before dir_ is destroyed, or its contents could not be deleted.
  void TearDown() override { fs::permissions(bundle().parent_path(), fs::perms(0755)); }

  // Tries to create a file, since mode bits alone do not tell whether they are enforced. Only
  // EACCES counts as a refusal; a probe that succeeds is deleted so that names_in() does not see
  // it.
  bool parent_refuses_writes() {
    int fd = ::open((bundle().parent_path() / "probe").c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0) return errno == EACCES;
    ::close(fd);
    ::unlink((bundle().parent_path() / "probe").c_str());
    return false;
  }
};

TEST_F(PrivilegedInstall, ARefusedExchangeRunsTheHelperWithAdministratorRights) {
  // Has to exist before the probe and the install, which both run on this thread.
  WithoutFileOverrides restricted;
  if (!parent_refuses_writes()) GTEST_SKIP() << "file permissions are not enforced here";
  auto ok = install(new_package());
  ASSERT_TRUE(ok) << ok.error().message;
  ASSERT_EQ(calls_.size(), 1u);
  // The operation, the installed folder and the staged new folder, in that order.
  ASSERT_EQ(calls_[0].size(), 3u);
  EXPECT_EQ(calls_[0][0], "exchange");
  EXPECT_EQ(calls_[0][1], bundle().string());
  EXPECT_TRUE(calls_[0][2].starts_with((temp() / "velto-desk-update-new-").string()))
      << calls_[0][2];
  EXPECT_EQ(tree(bundle()), NEW_TREE);
  EXPECT_EQ(names_in(bundle().parent_path()), std::set<std::string>{"velto-desk-1"});
  EXPECT_TRUE(fs::is_empty(temp()));
}

TEST_F(PrivilegedInstall, ACancelledPromptLeavesTheOldFolder) {
  WithoutFileOverrides restricted;
  if (!parent_refuses_writes()) GTEST_SKIP() << "file permissions are not enforced here";
  options_.run_privileged = [this](const fs::path&, const std::vector<std::string>& args) {
    calls_.push_back(args);
    return shell::Status(shell::fail("dismissed"));
  };
  auto ok = install(new_package());
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().message, "Failed to move the new app into place");
  // One request only: a refusal is not followed by a second prompt.
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(tree(bundle()), OLD_TREE);
  EXPECT_TRUE(fs::is_empty(temp()));
}

TEST_F(PrivilegedInstall, AnOldFolderThatCouldNotBePutBackIsNamed) {
  WithoutFileOverrides restricted;
  if (!parent_refuses_writes()) GTEST_SKIP() << "file permissions are not enforced here";
  fs::path aside = previous_version_path(bundle());
  // mv is a separate program and so regains the rights this thread gave up, which lets it rename
  // inside the read-only parent.
  options_.run_privileged = [&](const fs::path&, const std::vector<std::string>&) {
    // What the helper leaves when both the move in and the move back fail.
    if (run({"mv", bundle().string(), aside.string()}) != 0) return shell::Status();
    return shell::Status(shell::fail("helper failed"));
  };
  auto ok = install(new_package());
  ASSERT_FALSE(ok);
  // The callback reports only "helper failed", so the path in this message has to come from the
  // installer itself.
  EXPECT_EQ(ok.error().message,
            "failed to install the update and to restore the previous app, which was left at " +
                aside.string());
  EXPECT_EQ(tree(aside), OLD_TREE);
}

TEST(PreviousVersionPath, GoesBeforeTheAppExtension) {
  EXPECT_EQ(previous_version_path("/opt/Velto Desk.app"), "/opt/Velto Desk (previous version).app");
  EXPECT_EQ(previous_version_path("/opt/velto-desk"), "/opt/velto-desk (previous version)");
  // A name that is nothing but ".app" counts as a hidden file without an extension, so the suffix
  // goes at the end.
  EXPECT_EQ(previous_version_path("/opt/.app"), "/opt/.app (previous version)");
}

TEST(ExchangeHelper, RefusesAnythingButTwoAbsoluteFolders) {
  TempDir dir;
  fs::create_directories(dir / "a");
  write_text(dir / "file", "x");
  // In order: no arguments, one folder too few, an unknown operation, a relative path, a plain
  // file and a path that does not exist.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"exchange", (dir / "a").string()},
      {"swap", (dir / "a").string(), (dir / "a").string()},
      {"exchange", "a", (dir / "a").string()},
      {"exchange", (dir / "a").string(), (dir / "file").string()},
      {"exchange", (dir / "a").string(), (dir / "missing").string()},
  };
  for (const auto& args : bad) {
    std::vector<std::string> argv = {EXCHANGE_HELPER};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(run(argv), EXCHANGE_BAD_ARGUMENTS) << args.size();
  }
  EXPECT_EQ(read_text(dir / "file"), "x");
  EXPECT_TRUE(fs::is_directory(dir / "a"));
}

// Whatever moment a reader looks, the folder's path holds a complete old or
// a complete new application, never a mix and never nothing.
TEST_F(Install, ReadersSeeTheOldOrTheNewFolderWholeNeverAMix) {
  // Puts the tag in the version file and in the first letter of 30 file names, so a listing shows
  // which package a file came from.
  auto package_for = [](const std::string& tag) {
    std::vector<Entry> entries = {entry_folder("top/"), entry_file("top/version", tag)};
    for (int i = 0; i < 30; ++i)
      entries.push_back(entry_file("top/" + tag + "-" + std::to_string(i), tag));
    return make_package(entries);
  };
  auto a = package_for("a");
  auto b = package_for("b");
  // The fixture's old bundle has no version file and would be counted as mixed, so package a goes
  // in before the reader starts.
  ASSERT_TRUE(install(a));

  std::atomic<bool> done = false;
  std::atomic<int> missing = 0, mixed = 0, seen_a = 0, seen_b = 0;
  std::thread reader([&] {
    while (!done) {
      // The descriptor stays bound to this folder even if another one takes over the path, so the
      // reads below all concern the same folder.
      int fd = ::open(bundle().c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0) {
        ++missing;
        continue;
      }
      std::string version;
      int vfd = ::openat(fd, "version", O_RDONLY);
      if (vfd >= 0) {
        char c = 0;
        if (::read(vfd, &c, 1) == 1) version = std::string(1, c);
        ::close(vfd);
      }
      struct stat opened {};
      ::fstat(fd, &opened);
      // The stream takes over fd, and closing the stream closes it too.
      DIR* d = ::fdopendir(fd);
      std::set<char> tags;
      std::size_t count = 0;
      while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || name == "version") continue;
        tags.insert(name[0]);
        ++count;
      }
      ::closedir(d);
      // A folder swapped out while being read is the previous one on its way
      // to deletion; only what stayed at the path counts. A replaced folder
      // never comes back, so one still there was there all along.
      struct stat now {};
      if (::stat(bundle().c_str(), &now) != 0 || now.st_ino != opened.st_ino) continue;
      // The size test comes first, so begin() is not dereferenced on an empty set.
      if (tags.size() != 1 || count != 30 || std::string(1, *tags.begin()) != version) {
        ++mixed;
      } else {
        ++(version == "a" ? seen_a : seen_b);
      }
    }
  });
  for (int i = 0; i < 20; ++i) {
    // Even rounds install b and odd rounds a, so round 19 leaves a, as the last check expects.
    auto ok = install(i % 2 == 0 ? b : a);
    ASSERT_TRUE(ok) << ok.error().message;
  }
  done = true;
  reader.join();
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(mixed, 0);
  // Without at least one complete reading, the two zeros above would prove nothing.
  EXPECT_GT(seen_a + seen_b, 0);
  EXPECT_EQ(read_text(bundle() / "version"), "a");
}

}  // namespace
}  // namespace velto_desk
