/*
 * Runs the privileged install against real folders in a temporary directory, mostly by calling
 * install_privileged and once by starting the helper program. The fixture lays out an installed
 * 0.2.0 application and a snapshot of it; a test then offers a signed package, asks for an install
 * and compares exit code, message and folders. A refusal must leave the application as the
 * snapshot shows it, and a success must leave the new version in its place. The package has to be
 * offered before the install is asked for, since the helper reads it and its signature from disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "app_folder.h"
#include "fixture.h"
#include "folder_exchange.h"
#include "privileged_install.h"
#include "semver.h"

namespace velto_desk {
namespace {

using namespace update_test;

// A process id that no process has now.
pid_t gone_pid() {
  // The child ends at once and waitpid collects it. Without that wait it would stay a zombie and
  // its id would still count as taken.
  pid_t pid = ::fork();
  // _exit rather than exit, so the child doesn't run the exit handlers or flush the output buffers
  // it copied from the test program.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Made on the first call and shared by the whole suite. dir is declared before key, so the folder
// exists when the key is generated and is destroyed after it.
const SigningKey& suite_key() {
  static TempDir dir;
  static SigningKey key = SigningKey::generate(dir.path());
  return key;
}

// The application is the only entry in apps, so names_in there reveals anything an install leaves
// behind. The package sits in a separate folder whose rights a test can change without touching
// the target's path.
class Helper : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "apps");
    fs::create_directories(dir_ / "private");
    make_app_folder(target(), "0.2.0");
    before_ = tree(target());
  }

  fs::path target() const { return dir_ / "apps/velto-desk"; }
  fs::path package_file() const { return dir_ / "private/package.tar.gz"; }

  // Puts the package and its signature where the helper reads them.
  void offer(const std::vector<std::uint8_t>& package, const std::string& trusted_comment,
             const SigningKey& key = suite_key()) const {
    write_bytes(package_file(), package);
    // The key is a parameter so that a test can sign with one the helper isn't told about:
    // install() passes the suite key's public half whatever key was used here.
    write_text(signature_file_for(package_file()), key.sign(package, false, trusted_comment));
  }

  // The last field, empty here, is the user who asked for the install;
  // ReadsThePackageWithTheCallersRights fills it.
  PrivilegedInstallResult install(const std::string& version) const {
    return install_privileged(
        {package_file(), target(), version, suite_key().public_key, std::nullopt});
  }

  TempDir dir_;
  std::map<std::string, std::string> before_;
};

// The folder that replaces a system-wide one belongs to the replaced
// folder's owner, whoever prepared the package, and nobody else may write
// in it.
TEST_F(Helper, EveryEntryGetsTheReplacedFoldersOwnerAndNoForeignWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  // Two different ids, neither of them root's, so a swapped or forgotten owner and group would
  // both show.
  const uid_t uid = 4242;
  const gid_t gid = 4343;
  // Only the top folder changes hands, not its contents, so the expected owner has to come from
  // that folder itself.
  ASSERT_EQ(::chown(target().c_str(), uid, gid), 0);
  auto entries = app_entries("top", "0.3.0");
  // These modes carry the bits that must go: 0777 lets group and others write, 0664 only the
  // group. Masked with 022 they give 022 and 020, and both must end as 0.
  entries.push_back(entry_folder("top/share/", 0777));
  entries.push_back(entry_file("top/share/open", "x", 0777));
  entries.push_back(entry_file("top/share/group", "x", 0664));
  entries.push_back(entry_symlink("top/share/link", "open"));
  offer(make_package(entries), "version:0.3.0");

  auto result = install("0.3.0");
  ASSERT_TRUE(result.status) << result.status.error().message;
  EXPECT_EQ(result.exit_code, EXCHANGE_DONE);
  EXPECT_EQ(read_text(target() / ".velto-desk-application"), "0.3.0\n");
  std::size_t seen = 0;
  for (const auto& entry : fs::recursive_directory_iterator(target())) {
    // lstat looks at the link itself; stat would follow it and check the owner of open twice.
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid) << entry.path();
    EXPECT_EQ(st.st_gid, gid) << entry.path();
    if (!S_ISLNK(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 022, 0u) << entry.path();
    }
    ++seen;
  }
  // Four entries were added above (share, open, group, link) and app_entries brings three below
  // top. The count also keeps the loop from passing on an empty folder.
  EXPECT_EQ(seen, 7u);
  // The iterator yields what is inside the target but not the target, so the top folder is checked
  // on its own. The mask 07777 also rules out leftover setuid, setgid and sticky bits.
  struct stat top {};
  ASSERT_EQ(::lstat(target().c_str(), &top), 0);
  EXPECT_EQ(top.st_uid, uid);
  EXPECT_EQ(top.st_mode & 07777, 0755u);
  EXPECT_EQ(names_in(dir_ / "apps"), std::set<std::string>{"velto-desk"});
}

TEST_F(Helper, RefusesPackagesItCannotTrustAndChangesNothing) {
  TempDir other_dir;
  SigningKey other = SigningKey::generate(other_dir.path());
  auto whole = [](const std::string& version) { return make_package(app_entries("top", version)); };
  // version is what the helper is asked to install, which may differ from what was signed. With
  // the comment version:0.3.0 and a request for 0.4.0 the signed comment gives the refusal; with
  // timestamp:1 no version is signed, so the marker has to.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string version;
    std::string error;
  } cases[] = {
      {"bytes changed after signing",
       [&] {
         offer(whole("0.3.0"), "version:0.3.0");
         // Replaces the package but leaves the signature made for the 0.3.0 bytes.
         write_bytes(package_file(), whole("0.3.1"));
       },
       "0.3.0", "The signature verification failed"},
      {"another key", [&] { offer(whole("0.3.0"), "version:0.3.0", other); }, "0.3.0",
       "The signature was created with a different key than the one provided"},
      {"an older signed release", [&] { offer(whole("0.1.0"), "version:0.1.0"); }, "0.1.0",
       "version 0.1.0 is not newer than the installed version 0.2.0"},
      {"the installed release again", [&] { offer(whole("0.2.0"), "version:0.2.0"); }, "0.2.0",
       "version 0.2.0 is not newer than the installed version 0.2.0"},
      {"signed for another version", [&] { offer(whole("0.3.0"), "version:0.3.0"); }, "0.4.0",
       "The update was signed for version 0.3.0 but the update endpoint announced version 0.4.0."},
      {"marker of another version", [&] { offer(whole("0.1.0"), "timestamp:1"); }, "0.4.0",
       "the package is not a whole application folder: the marker `.velto-desk-application` "
       "names version 0.1.0, not 0.4.0"},
      {"not a whole application",
       [&] {
         // Properly signed and with no version in its comment, so the missing marker is what is
         // left to refuse it.
         offer(make_package({entry_folder("top/"), entry_file("top/README", "hi")}), "timestamp:1");
       },
       "0.3.0", "the package is not a whole application folder: no marker file"},
      {"package file is a link",
       [&] {
         offer(whole("0.3.0"), "version:0.3.0");
         // The link leads to the very package that was signed, so its content gives no reason for
         // the refusal; being a link does.
         fs::rename(package_file(), dir_ / "real.tar.gz");
         fs::create_symlink(dir_ / "real.tar.gz", package_file());
       },
       "0.3.0", "cannot open " + package_file().string()},
      {"package file is a FIFO",
       [&] {
         offer(whole("0.3.0"), "version:0.3.0");
         fs::remove(package_file());
         // A plain open of a FIFO for reading waits for a writer, so this case also shows that the
         // helper answers instead of hanging.
         ASSERT_EQ(::mkfifo(package_file().c_str(), 0600), 0);
       },
       "0.3.0", package_file().string() + " is not a regular file"},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    // The link case leaves a link here; without the removal, the next offer could write its
    // package through it.
    fs::remove(package_file(), ignored);
    c.prepare();
    auto result = install(c.version);
    ASSERT_FALSE(result.status) << c.what;
    // This code means the target was accepted and the install failed later; a refused target gives
    // EXCHANGE_BAD_ARGUMENTS, as in the tests below.
    EXPECT_EQ(result.exit_code, EXCHANGE_FAILED_RESTORED) << c.what;
    EXPECT_NE(result.status.error().message.find(c.error), std::string::npos)
        << c.what << ": " << result.status.error().message;
    EXPECT_EQ(tree(target()), before_) << c.what;
    EXPECT_EQ(names_in(dir_ / "apps"), std::set<std::string>{"velto-desk"}) << c.what;
  }
}

// Only an absolute path, reached without links, to a marked application
// folder is a target: the helper can never be used to replace anything else.
TEST_F(Helper, RefusesEveryTargetButAMarkedApplicationFolder) {
  offer(make_package(app_entries("top", "0.3.0")), "version:0.3.0");
  fs::create_directories(dir_ / "plain");
  write_text(dir_ / "plain/file", "keep me");
  fs::create_directory_symlink(target(), dir_ / "apps/linked");
  // The linked path, the one with a trailing slash and the one with `..` all lead to the real
  // application folder, so it is the form of the path that is refused. The package is valid, so it
  // can't be the cause.
  const fs::path targets[] = {dir_ / "plain",
                              "apps/velto-desk",
                              dir_ / "apps/linked",
                              dir_ / "apps/velto-desk/",
                              dir_ / "apps/../apps/velto-desk",
                              dir_ / "plain/file",
                              dir_ / "missing"};
  for (const auto& path : targets) {
    auto result =
        install_privileged({package_file(), path, "0.3.0", suite_key().public_key, std::nullopt});
    ASSERT_FALSE(result.status) << path;
    EXPECT_EQ(result.exit_code, EXCHANGE_BAD_ARGUMENTS) << path;
  }
  EXPECT_EQ(tree(dir_ / "plain"), (std::map<std::string, std::string>{{"file", "keep me"}}));
  EXPECT_EQ(tree(target()), before_);
}

// The helper works by path: a folder on the way that someone else may change
// could turn the path into another folder between the checks and the
// exchange, so such a target is refused before anything is read.
TEST_F(Helper, RefusesATargetWhosePathOthersMayChange) {
  offer(make_package(app_entries("top", "0.3.0")), "version:0.3.0");
  constexpr uid_t SOMEONE = 65534;
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> prepare;
  };
  const Case cases[] = {
      {"a folder another user owns",
       [](const fs::path& f) { ASSERT_EQ(::chown(f.c_str(), SOMEONE, SOMEONE), 0); }},
      {"a folder anyone may write",
       [](const fs::path& f) { ASSERT_EQ(::chmod(f.c_str(), 0777), 0); }},
      {"a folder its group may write",
       [](const fs::path& f) { ASSERT_EQ(::chmod(f.c_str(), 0775), 0); }},
      {"another user's target in a shared folder",
       [](const fs::path& f) {
         // In a sticky folder an entry can be renamed or removed by its owner, the folder's owner
         // or root. A target that belongs to SOMEONE could therefore still be swapped by that
         // user, even though others couldn't touch it.
         ASSERT_EQ(::chmod(f.c_str(), 01777), 0);
         ASSERT_EQ(::chown((f / "velto-desk").c_str(), SOMEONE, SOMEONE), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name doubles as a folder name, so the rights one case changes don't reach the next.
    fs::path folder = dir_ / "elsewhere" / c.name;
    make_app_folder(folder / "velto-desk", "0.2.0");
    c.prepare(folder);
    auto before = tree(folder / "velto-desk");
    auto result = install_privileged(
        {package_file(), folder / "velto-desk", "0.3.0", suite_key().public_key, std::nullopt});
    ASSERT_FALSE(result.status);
    EXPECT_EQ(result.exit_code, EXCHANGE_BAD_ARGUMENTS);
    EXPECT_EQ(tree(folder / "velto-desk"), before);
    EXPECT_EQ(names_in(folder), std::set<std::string>{"velto-desk"});
  }
  // A root-owned target in a sticky shared folder, as in /tmp, is fine.
  fs::path shared = dir_ / "sticky";
  make_app_folder(shared / "velto-desk", "0.2.0");
  // The same 01777 as in the last case above; the target's owner is what differs.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  auto result = install_privileged(
      {package_file(), shared / "velto-desk", "0.3.0", suite_key().public_key, std::nullopt});
  EXPECT_TRUE(result.status) << result.status.error().message;
}

// Asked for by a user, the helper reads only that user's own files, with
// that user's rights: never a file of root's or someone else's, never one
// behind a folder the user may not enter.
TEST_F(Helper, ReadsThePackageWithTheCallersRights) {
  constexpr uid_t SOMEONE = 65534;
  offer(make_package(app_entries("top", "0.3.0")), "version:0.3.0");
  auto as_someone = [&] {
    return install_privileged({package_file(), target(), "0.3.0", suite_key().public_key, SOMEONE});
  };
  // Root's files: refused.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  // Opens the way to the files, so that this refusal comes from who owns them and not from a
  // folder the caller can't enter.
  ASSERT_EQ(::chmod((dir_ / "private").c_str(), 0755), 0);
  auto refused = as_someone();
  EXPECT_FALSE(refused.status);
  EXPECT_EQ(tree(target()), before_);
  // The caller's own files behind a folder the caller may not enter: refused.
  for (const auto& file : {package_file(), signature_file_for(package_file())}) {
    ASSERT_EQ(::chown(file.c_str(), SOMEONE, SOMEONE), 0);
  }
  // Both files now belong to the caller, which leaves this folder as the one obstacle.
  ASSERT_EQ(::chmod((dir_ / "private").c_str(), 0700), 0);
  refused = as_someone();
  EXPECT_FALSE(refused.status);
  EXPECT_EQ(tree(target()), before_);
  // The caller's own files the caller can reach: installed.
  ASSERT_EQ(::chown((dir_ / "private").c_str(), SOMEONE, SOMEONE), 0);
  // Neither file has changed since the refused call; only the owner of their folder has.
  auto installed = as_someone();
  EXPECT_TRUE(installed.status) << installed.status.error().message;
  auto marker = read_app_marker(target());
  ASSERT_TRUE(marker) << marker.error().message;
  EXPECT_EQ(format_semver(*marker), "0.3.0");
}

TEST_F(Helper, TheProgramRefusesOtherArgumentsAndUnmarkedTargets) {
  offer(make_package(app_entries("top", "0.3.0")), "version:0.3.0");
  fs::create_directories(dir_ / "plain");
  write_text(dir_ / "plain/file", "keep me");
  // In order: no arguments, a missing version, another command, an unmarked target, a relative
  // target, and a version that isn't one.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"install", package_file().string(), target().string()},
      {"exchange", target().string(), (dir_ / "plain").string()},
      {"install", package_file().string(), (dir_ / "plain").string(), "0.3.0"},
      {"install", package_file().string(), "apps/velto-desk", "0.3.0"},
      {"install", package_file().string(), target().string(), "latest"},
  };
  for (const auto& args : bad) {
    std::vector<std::string> argv = {EXCHANGE_HELPER};
    argv.insert(argv.end(), args.begin(), args.end());
    // Run as a separate process, the helper is judged by its exit code, which must match the one
    // install_privileged gives for a bad target.
    EXPECT_EQ(run(argv), EXCHANGE_BAD_ARGUMENTS) << args.size();
  }
  EXPECT_EQ(tree(dir_ / "plain"), (std::map<std::string, std::string>{{"file", "keep me"}}));
  EXPECT_EQ(tree(target()), before_);
}

// Its own leftovers beside the application folder go on its next run; a
// parked previous version, which may be the only copy, never does.
TEST_F(Helper, ClearsItsOwnLeftoversButNeverAParkedApplication) {
  // The number in a working folder's name is a process id. With an id of 5000 the folder is
  // velto-desk-update-5000-new-aaaaaa, and it counts as a leftover once process 5000 is gone.
  pid_t gone = gone_pid();
  std::string prefix = "velto-desk-update-" + std::to_string(gone);
  fs::create_directories(dir_ / "apps" / (prefix + "-new-aaaaaa/lib"));
  // A file inside a subfolder, so clearing has to remove a whole tree and not just an empty
  // folder.
  write_text(dir_ / "apps" / (prefix + "-new-aaaaaa/lib/half"), "x");
  make_app_folder(dir_ / "apps" / (prefix + "-old-bbbbbb/velto-desk"), "0.1.0");
  // Process 1 is always there; a name that is not a working folder's stays.
  fs::create_directories(dir_ / "apps/velto-desk-update-1-new-cccccc");
  fs::create_directories(dir_ / "apps/velto-desk-update-notes");
  offer(make_package(app_entries("top", "0.3.0")), "version:0.3.0");

  auto result = install("0.3.0");
  ASSERT_TRUE(result.status) << result.status.error().message;
  // Of the four folders placed beside the application, only the gone process's -new- one is
  // missing.
  EXPECT_EQ(names_in(dir_ / "apps"),
            (std::set<std::string>{"velto-desk", prefix + "-old-bbbbbb",
                                   "velto-desk-update-1-new-cccccc", "velto-desk-update-notes"}));
  // The parked folder must keep its content too, not just its name.
  EXPECT_EQ(read_text(dir_ / "apps" / (prefix + "-old-bbbbbb/velto-desk/velto-desk")),
            "old binary");
}

}  // namespace
}  // namespace velto_desk
