/*
 * Checks the platform helpers for UTF-8 validation, environment variables and files. The file
 * tests share a fixture that gives each one an empty folder and deletes it afterwards, so they can
 * count what is left in it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "shell/platform.h"

namespace {

namespace fs = std::filesystem;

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
  // The raw reader still returns the variable and merely flags its bytes, while the UTF-8 reader
  // reports it as absent. A variable set to an empty string counts as present.
  EXPECT_FALSE(raw->valid_utf8);
  EXPECT_FALSE(shell::read_env_utf8("VELTO_TEST_ENV").has_value());
  ::setenv("VELTO_TEST_ENV", "", 1);
  EXPECT_EQ(shell::read_env_utf8("VELTO_TEST_ENV"), std::optional<std::string>(""));
  ::unsetenv("VELTO_TEST_ENV");
  EXPECT_FALSE(shell::read_env_var("VELTO_TEST_ENV").has_value());
}

class Files : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests within one process
    // reuse the same path, so it is cleared first, which also removes what an aborted run left
    // behind.
    dir_ = fs::temp_directory_path() / ("velto-platform-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Files, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  auto path = dir_ / "state.json";
  // The old text is longer than "{}", so a write over it without truncation would leave a tail and
  // fail the comparison.
  ASSERT_TRUE(shell::write_file(path, "old contents that are longer").has_value());
  ASSERT_TRUE(shell::write_file_atomic(path, "{}").has_value());
  EXPECT_EQ(shell::read_text_file(path).value(), "{}");
  // One entry means the target alone; a temporary file left beside it would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(Files, AtomicWriteIntoMissingFolderFailsAndKeepsNothing) {
  auto result = shell::write_file_atomic(dir_ / "missing" / "state.json", "{}");
  EXPECT_FALSE(result.has_value());
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(Files, ReadingRefusesNonUtf8AndMissingFiles) {
  auto path = dir_ / "bytes";
  // The byte 0xff cannot occur in UTF-8, so the file is refused whatever follows it.
  ASSERT_TRUE(shell::write_file(path, "\xff\x00\x01").has_value());
  EXPECT_FALSE(shell::read_text_file(path).has_value());
  EXPECT_FALSE(shell::read_text_file(dir_ / "nothing").has_value());
}

TEST_F(Files, CreateDirectoriesMakesParentsAndDeleteReportsMissing) {
  ASSERT_TRUE(shell::create_directories(dir_ / "a" / "b").has_value());
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b"));
  // The folder "a" exists here, so the error is about the missing file itself.
  EXPECT_FALSE(shell::delete_file(dir_ / "a" / "none").has_value());
}

}  // namespace
