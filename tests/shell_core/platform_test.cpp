/*
 * Runs the platform layer's UTF-8 check, environment readers and file functions against the real
 * environment and file system. The file tests get an empty folder each from the Files fixture and
 * centre on write_file_atomic: the content is swapped whole, no extra file stays behind, and the
 * mode follows the umask for a new file or the replaced file otherwise. The umask belongs to the
 * whole process, so tests that depend on it set it through Umask, which puts it back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "shell/platform.h"

namespace {

namespace fs = std::filesystem;

// The overlong, surrogate and too-large cases have well-formed lead and continuation bytes, so a
// check of bit patterns alone would let them through.
TEST(Utf8, ValidAndInvalidSequences) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xea\xb0\x80", true},      // 가
      {"\xf0\x9f\x98\x80", true},  // emoji
      {"\xff", false},
      {"\xc0\xaf", false},          // overlong "/"
      {"\xed\xa0\x80", false},      // surrogate
      {"\xe2\x82", false},          // truncated
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(Environment, InvalidUtf8CountsAsAbsentForTheUtf8Reader) {
  ::setenv("VELTO_TEST_ENV", "\xff\xfe", 1);
  auto raw = shell::read_env_var("VELTO_TEST_ENV");
  ASSERT_TRUE(raw.has_value());
  EXPECT_FALSE(raw->valid_utf8);
  EXPECT_FALSE(shell::read_env_utf8("VELTO_TEST_ENV").has_value());
  ::setenv("VELTO_TEST_ENV", "", 1);
  // Set but empty is a value, not an absence.
  EXPECT_EQ(shell::read_env_utf8("VELTO_TEST_ENV"), std::optional<std::string>(""));
  ::unsetenv("VELTO_TEST_ENV");
  EXPECT_FALSE(shell::read_env_var("VELTO_TEST_ENV").has_value());
}

class Files : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart; remove_all clears what an
    // earlier process with the same id left.
    dir_ = fs::temp_directory_path() / ("velto-platform-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Files, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  auto path = dir_ / "state.json";
  // Longer than the new text, because overwriting in place without truncating would then leave
  // "{}d contents" and the rest.
  ASSERT_TRUE(shell::write_file(path, "old contents that are longer").has_value());
  ASSERT_TRUE(shell::write_file_atomic(path, "{}").has_value());
  EXPECT_EQ(shell::read_text_file(path).value(), "{}");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

mode_t mode_of(const fs::path& path) {
  // Zeroed, so a failed stat yields mode 0: EXPECT_EQ records the failure but does not leave the
  // function.
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sets the umask for the life of the object.
class Umask {
 public:
  // umask() returns the mask it replaces, so one call both sets and saves.
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t saved_;
};

TEST_F(Files, AtomicWriteGivesANewFileThePlainCreateMode) {
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{0}}) {
    Umask umask(mask);
    auto path = dir_ / ("new-" + std::to_string(mask));
    ASSERT_TRUE(shell::write_file_atomic(path, "{}").has_value());
    // Umask 027, for example, gives 0666 & ~027 = 0640.
    EXPECT_EQ(mode_of(path), 0666 & ~mask) << "umask " << std::oct << mask;
  }
}

TEST_F(Files, AtomicWriteKeepsTheModeOfTheFileItReplaces) {
  Umask umask(022);
  // Under umask 022 a file created with mode 0666 ends up 0644, so keeping 0666 takes more than
  // passing the old mode at creation.
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}, mode_t{0666}}) {
    auto path = dir_ / ("existing-" + std::to_string(mode));
    ASSERT_TRUE(shell::write_file(path, "old").has_value());
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(shell::write_file_atomic(path, "{}").has_value());
    EXPECT_EQ(mode_of(path), mode) << std::oct << mode;
    EXPECT_EQ(shell::read_text_file(path).value(), "{}");
  }
}

// Files that another thread creates while atomic writes run get the
// process's umask every time: the write never lowers it, not even for a
// moment.
TEST_F(Files, AtomicWritesNeverChangeTheUmaskOfOtherThreads) {
  Umask umask(022);
  std::atomic<bool> writing{true};
  std::thread creator([&] {
    int index = 0;
    while (writing.load()) {
      auto path = dir_ / ("other-" + std::to_string(index++ % 64));
      // O_EXCL makes sure this call created the file, so its mode shows the umask of that moment.
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      struct stat info {};
      ::fstat(fd, &info);
      ::close(fd);
      ::unlink(path.c_str());
      EXPECT_EQ(info.st_mode & 0777, 0644u);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    // Leaves only the loop, because creator must still be stopped and joined: destroying a
    // joinable thread ends the program.
    if (!shell::write_file_atomic(dir_ / "state.json", "{}")) break;
  }
  writing = false;
  creator.join();
  EXPECT_EQ(mode_of(dir_ / "state.json"), 0644u);
}

TEST_F(Files, AtomicWriteIntoMissingFolderFailsAndKeepsNothing) {
  auto result = shell::write_file_atomic(dir_ / "missing" / "state.json", "{}");
  EXPECT_FALSE(result.has_value());
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(Files, ReadingRefusesNonUtf8AndMissingFiles) {
  auto path = dir_ / "bytes";
  ASSERT_TRUE(shell::write_file(path, "\xff\x00\x01").has_value());
  EXPECT_FALSE(shell::read_text_file(path).has_value());
  EXPECT_FALSE(shell::read_text_file(dir_ / "nothing").has_value());
}

TEST_F(Files, CreateDirectoriesMakesParentsAndDeleteReportsMissing) {
  ASSERT_TRUE(shell::create_directories(dir_ / "a" / "b").has_value());
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b"));
  // Folder "a" exists by now, so only the file itself is missing.
  EXPECT_FALSE(shell::delete_file(dir_ / "a" / "none").has_value());
}

}  // namespace
