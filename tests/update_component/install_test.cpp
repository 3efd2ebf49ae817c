#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "fixture.h"
#include "folder_exchange.h"
#include "package_install.h"
#include "privileged_install.h"
#include "shell/process_end.h"
#include "updater.h"

namespace velto_desk {
namespace {

using namespace update_test;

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

// The administrator's rights back on this thread for a while: what the
// helper has when pkexec runs it.
class AsAdministrator {
 public:
  AsAdministrator() {
    header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct full[2] = {saved_[0], saved_[1]};
    full[0].effective = full[0].permitted;
    full[1].effective = full[1].permitted;
    active_ = ::syscall(SYS_capset, &header_, full) == 0;
  }
  ~AsAdministrator() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

const std::map<std::string, std::string> OLD_TREE = {{".velto-desk-application", "0.2.0\n"},
                                                     {"velto-desk", "old binary"},
                                                     {"velto-desk-update-exchange", "helper"},
                                                     {"old-only", "x"},
                                                     {"lib", "dir"},
                                                     {"lib/libold.so", "old lib"}};
const std::map<std::string, std::string> NEW_TREE = {{".velto-desk-application", "0.3.0\n"},
                                                     {"velto-desk", "new binary"},
                                                     {"velto-desk-update-exchange", "helper"},
                                                     {"lib", "dir"},
                                                     {"lib/libnew.so", "new lib"},
                                                     {"lib/libnew.so.1", "-> libnew.so"}};

std::vector<Entry> new_entries(const std::string& version = "0.3.0") {
  auto entries = app_entries("Velto Desk", version);
  for (auto e : {entry_folder("Velto Desk/lib/"), entry_file("Velto Desk/lib/libnew.so", "new lib"),
                 entry_symlink("Velto Desk/lib/libnew.so.1", "libnew.so")}) {
    entries.push_back(e);
  }
  return entries;
}

std::vector<std::uint8_t> new_package() { return make_package(new_entries()); }

class Install : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp());
    make_old_bundle(dir_ / "apps" / "velto-desk-1");
    options_.executable = bundle() / "velto-desk";
    options_.temp_dir = temp();
    options_.exchange_helper = EXCHANGE_HELPER;
    // What pkexec does with the helper: the privileged install, with the
    // administrator's rights and the key the helper was built with.
    options_.run_privileged = [this](const fs::path&, const std::vector<std::string>& args) {
      calls_.push_back(args);
      struct stat file {
      }, folder{};
      if (args.size() == 4 && ::lstat(args[1].c_str(), &file) == 0 &&
          ::lstat(fs::path(args[1]).parent_path().c_str(), &folder) == 0) {
        modes_.push_back({file.st_mode & 07777, folder.st_mode & 07777});
      }
      if (before_helper_) before_helper_(args);
      AsAdministrator administrator;
      if (args.size() != 4 || args[0] != "install") return shell::Status(shell::fail("usage"));
      auto result = install_privileged({args[1], args[2], args[3], key().public_key, std::nullopt});
      helper_results_.push_back(result.exit_code);
      return result.status;
    };
  }

  void make_old_bundle(const fs::path& where) {
    bundle_ = where;
    make_app_folder(bundle_, "0.2.0");
    fs::create_directories(bundle_ / "lib");
    write_text(bundle_ / "old-only", "x");
    write_text(bundle_ / "lib/libold.so", "old lib");
  }

  fs::path bundle() const { return bundle_; }
  fs::path temp() const { return dir_ / "tmp"; }
  Update update_for(const std::vector<std::uint8_t>& package,
                    const std::string& version = "0.3.0") const {
    Update update;
    update.version = version;
    update.signature = key().sign(package, false, "version:" + version);
    return update;
  }
  shell::Status install(const std::vector<std::uint8_t>& package,
                        const std::string& version = "0.3.0") {
    return install_update_package(update_for(package, version), package, options_);
  }
  // One key for the whole suite: minisign takes a while to make one.
  static const SigningKey& key() {
    static TempDir dir;
    static SigningKey key = SigningKey::generate(dir.path());
    return key;
  }

  TempDir dir_;
  fs::path bundle_;
  InstallOptions options_;
  std::vector<std::vector<std::string>> calls_;
  std::vector<std::pair<mode_t, mode_t>> modes_;  // package file and its folder
  std::vector<int> helper_results_;
  std::function<void(const std::vector<std::string>&)> before_helper_;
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
  auto bad = make_package({entry_file("Velto Desk/velto-desk", "new binary"),
                           entry_symlink("Velto Desk/escape", "../../../etc")});
  auto ok = install(bad);
  ASSERT_FALSE(ok);
  EXPECT_TRUE(ok.error().message.starts_with("failed to unpack `Velto Desk/escape` into `" +
                                             temp().string() + "/velto-desk-update-" +
                                             std::to_string(::getpid()) + "-new-"))
      << ok.error().message;
  EXPECT_EQ(tree(bundle()), OLD_TREE);
  EXPECT_TRUE(fs::is_empty(temp()));
}

// The unpacked folder is checked again before anything is replaced.
TEST_F(Install, AnUnpackedFolderOfTheWrongShapeReplacesNothing) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string version;
    std::string error;
  } cases[] = {
      {"only a readme",
       {entry_folder("top/"), entry_file("top/README", "hello")},
       "0.3.0",
       "no marker file `.velto-desk-application`; no executable file `velto-desk`; no executable "
       "file `velto-desk-update-exchange`"},
      {"marker of another version", new_entries("0.3.1"), "0.3.0",
       "the marker `.velto-desk-application` names version 0.3.1, not 0.3.0"},
  };
  for (const auto& c : cases) {
    auto ok = install(make_package(c.entries), c.version);
    ASSERT_FALSE(ok) << c.what;
    EXPECT_TRUE(
        ok.error().message.starts_with("the folder " + temp().string() + "/velto-desk-update-"))
        << ok.error().message;
    EXPECT_TRUE(ok.error().message.ends_with(" is not a whole application folder: " + c.error))
        << ok.error().message;
    EXPECT_EQ(tree(bundle()), OLD_TREE) << c.what;
    EXPECT_TRUE(fs::is_empty(temp())) << c.what;
  }
}

// A copy of the program in a folder of other files is never taken for the
// application folder, even when asked to install.
TEST_F(Install, OnlyTheMarkedFolderIsReplaced) {
  fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  write_text(bin / "velto-desk", "copy");
  write_text(bin / "other-tool", "x");
  for (const fs::path& executable : {fs::path("velto-desk"), bin / "velto-desk"}) {
    options_.executable = executable;
    auto ok = install(new_package());
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().message, "Failed to determine updater package extract path.");
  }
  EXPECT_EQ(tree(bin),
            (std::map<std::string, std::string>{{"velto-desk", "copy"}, {"other-tool", "x"}}));
  EXPECT_TRUE(fs::is_empty(temp()));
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

TEST_F(PrivilegedInstall, TheHelperInstallsFromAPrivateCopyOfThePackage) {
  WithoutFileOverrides restricted;
  if (!parent_refuses_writes()) GTEST_SKIP() << "file permissions are not enforced here";
  auto package = new_package();
  auto ok = install(package);
  ASSERT_TRUE(ok) << ok.error().message;
  ASSERT_EQ(calls_.size(), 1u);
  ASSERT_EQ(calls_[0].size(), 4u);
  EXPECT_EQ(calls_[0][0], "install");
  EXPECT_TRUE(calls_[0][1].starts_with(
      (temp() / ("velto-desk-update-" + std::to_string(::getpid()) + "-package-")).string()))
      << calls_[0][1];
  EXPECT_EQ(calls_[0][2], bundle().string());
  EXPECT_EQ(calls_[0][3], "0.3.0");
  ASSERT_EQ(modes_.size(), 1u);
  EXPECT_EQ(modes_[0].first, 0600u);
  EXPECT_EQ(modes_[0].second, 0700u);
  EXPECT_EQ(helper_results_, std::vector<int>{EXCHANGE_DONE});
  EXPECT_EQ(tree(bundle()), NEW_TREE);
  // Nothing was staged by the user's process, and the helper's own working
  // folder beside the application is gone.
  EXPECT_EQ(names_in(bundle().parent_path()), std::set<std::string>{"velto-desk-1"});
  EXPECT_TRUE(fs::is_empty(temp()));
}

// With the temporary folder on another file system, the user's process
// stages nothing beside the folder it may not write: the helper is asked.
TEST_F(PrivilegedInstall, ATemporaryFolderElsewhereStillReachesTheHelper) {
  WithoutFileOverrides restricted;
  if (!parent_refuses_writes()) GTEST_SKIP() << "file permissions are not enforced here";
  struct stat shm {
  }, apps{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(bundle().parent_path().c_str(), &apps) != 0 ||
      shm.st_dev == apps.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on its own file system";
  }
  std::string pattern = "/dev/shm/velto-update-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  options_.temp_dir = pattern;
  auto ok = install(new_package());
  EXPECT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(tree(bundle()), NEW_TREE);
  EXPECT_TRUE(fs::is_empty(pattern));
  fs::remove_all(pattern);
}

TEST_F(PrivilegedInstall, APackageChangedBeforeTheHelperReadsItIsRefused) {
  WithoutFileOverrides restricted;
  if (!parent_refuses_writes()) GTEST_SKIP() << "file permissions are not enforced here";
  auto other = make_package(new_entries());
  before_helper_ = [&](const std::vector<std::string>& args) {
    auto bytes =
        make_package({entry_folder("x/"), entry_file("x/.velto-desk-application", "0.3.0\n"),
                      entry_file("x/velto-desk", "planted", 0755),
                      entry_file("x/velto-desk-update-exchange", "planted", 0755)});
    write_bytes(args[1], bytes);
  };
  auto ok = install(other);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().message, "Failed to move the new app into place");
  EXPECT_EQ(helper_results_, std::vector<int>{EXCHANGE_FAILED_RESTORED});
  EXPECT_EQ(tree(bundle()), OLD_TREE);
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

// An install killed half-way (here while the helper runs) leaves its
// working folders; the next install clears them, and those of any other
// process that is gone, but never a folder holding a parked application.
TEST_F(PrivilegedInstall, TheNextInstallClearsWhatAKilledOneLeft) {
  WithoutFileOverrides restricted;
  if (!parent_refuses_writes()) GTEST_SKIP() << "file permissions are not enforced here";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  auto package = new_package();
  Update update = update_for(package);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    options_.run_privileged = [&](const fs::path&, const std::vector<std::string>&) {
      char c = 1;
      (void)!::write(ready[1], &c, 1);
      for (;;) ::pause();
      return shell::Status();
    };
    (void)install_update_package(update, package, options_);
    ::_exit(3);
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string killed = "velto-desk-update-" + std::to_string(child) + "-package-";
  auto left = names_in(temp());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.begin()->starts_with(killed)) << *left.begin();

  // A parked application of that process, and a folder of a process that
  // still runs (process 1), stay.
  fs::path parked = temp() / ("velto-desk-update-" + std::to_string(child) + "-old-zzzzzz");
  make_app_folder(parked / "velto-desk-1", "0.1.0");
  fs::create_directories(temp() / "velto-desk-update-1-new-yyyyyy");

  auto ok = install(package);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(tree(bundle()), NEW_TREE);
  EXPECT_EQ(names_in(temp()),
            (std::set<std::string>{parked.filename().string(), "velto-desk-update-1-new-yyyyyy"}));
  EXPECT_EQ(read_text(parked / "velto-desk-1/velto-desk"), "old binary");
}

// The end of the process waits for a replacement under way: a quit that
// comes while the helper runs ends the process only once the new folder is
// whole in place.
TEST_F(PrivilegedInstall, AQuitDuringTheReplacementWaitsForIt) {
  WithoutFileOverrides restricted;
  if (!parent_refuses_writes()) GTEST_SKIP() << "file permissions are not enforced here";
  auto package = new_package();
  Update update = update_for(package);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto helper = options_.run_privileged;
    std::thread quit;
    options_.run_privileged = [&](const fs::path& path, const std::vector<std::string>& args) {
      quit = std::thread([] { shell::end_process(5); });
      // Long enough for the quit to be waiting; without the wait the
      // process would be gone before the helper ran.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return helper(path, args);
    };
    (void)install_update_package(update, package, options_);
    for (;;) ::pause();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_EQ(tree(bundle()), NEW_TREE);
}

TEST(PreviousVersionPath, GoesBeforeTheAppExtension) {
  EXPECT_EQ(previous_version_path("/opt/Velto Desk.app"), "/opt/Velto Desk (previous version).app");
  EXPECT_EQ(previous_version_path("/opt/velto-desk"), "/opt/velto-desk (previous version)");
  // A name that is nothing but ".app" counts as a hidden file without an extension, so the suffix
  // goes at the end.
  EXPECT_EQ(previous_version_path("/opt/.app"), "/opt/.app (previous version)");
}

// Whatever moment a reader looks, the folder's path holds a complete old or
// a complete new application, never a mix and never nothing.
TEST_F(Install, ReadersSeeTheOldOrTheNewFolderWholeNeverAMix) {
  auto package_for = [](const std::string& tag) {
    std::vector<Entry> entries = app_entries("top", "0.3.0");
    entries.push_back(entry_file("top/version", tag));
    for (int i = 0; i < 30; ++i)
      entries.push_back(entry_file("top/" + tag + "-" + std::to_string(i), tag));
    return make_package(entries);
  };
  auto a = package_for("a");
  auto b = package_for("b");
  ASSERT_TRUE(install(a));

  std::atomic<bool> done = false;
  std::atomic<int> missing = 0, mixed = 0, seen_a = 0, seen_b = 0;
  std::thread reader([&] {
    while (!done) {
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
      DIR* d = ::fdopendir(fd);
      std::set<char> tags;
      std::size_t count = 0;
      while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        // Only the tagged files; the rest is what every application holds.
        bool tagged = name.size() > 2 && name[1] == '-' && (name[0] == 'a' || name[0] == 'b');
        if (!tagged) continue;
        tags.insert(name[0]);
        ++count;
      }
      ::closedir(d);
      // A folder swapped out while being read is the previous one on its way
      // to deletion; only what stayed at the path counts. A replaced folder
      // never comes back, so one still there was there all along.
      struct stat now {};
      if (::stat(bundle().c_str(), &now) != 0 || now.st_ino != opened.st_ino) continue;
      if (tags.size() != 1 || count != 30 || std::string(1, *tags.begin()) != version) {
        ++mixed;
      } else {
        ++(version == "a" ? seen_a : seen_b);
      }
    }
  });
  for (int i = 0; i < 20; ++i) {
    auto ok = install(i % 2 == 0 ? b : a);
    ASSERT_TRUE(ok) << ok.error().message;
  }
  done = true;
  reader.join();
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(mixed, 0);
  EXPECT_GT(seen_a + seen_b, 0);
  EXPECT_EQ(read_text(bundle() / "version"), "a");
}

}  // namespace
}  // namespace velto_desk
