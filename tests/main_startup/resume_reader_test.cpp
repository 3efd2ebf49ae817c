/*
 * Checks take_resume_path, which reads a small JSON record and yields the path to reopen. The
 * table writes each record to the same file, and each call must give the expected path and also
 * delete the file, even when the record is refused. The other tests cover an absent file and one
 * that is not UTF-8, which is left in place.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "resume_reader.h"
#include "shell/platform.h"
#include "support.h"

namespace velto_desk {
namespace {

constexpr std::uint64_t NOW = 1'800'000'000;

// Both arguments go in as raw JSON, so callers supply the quotation marks. That lets a case put
// text, null or a fraction where a number belongs.
std::string record(std::string at, std::string path) {
  return "{\"at\":" + at + ",\"path\":" + path + "}";
}

TEST(ResumeRecord, ReadDecidesAndTheFileIsGoneEveryTime) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> path;
  };
  const std::string now = std::to_string(NOW);
  // The age limit is inclusive: 900 seconds passes and 901 does not, while a time in the future
  // passes. A path needs exactly one leading slash, as two would make a URL name another host.
  // 18e8 equals NOW in value but is refused, because at has to be written as a plain integer.
  const Case cases[] = {
      {"fresh", record(now, "\"/desk/a\""), "/desk/a"},
      {"900 seconds old", record(std::to_string(NOW - 900), "\"/desk/a\""), "/desk/a"},
      {"901 seconds old", record(std::to_string(NOW - 901), "\"/desk/a\""), std::nullopt},
      {"written in the future", record(std::to_string(NOW + 3600), "\"/x\""), "/x"},
      {"written at 0", record("0", "\"/x\""), std::nullopt},
      {"root path", record(now, "\"/\""), "/"},
      {"query and fragment kept", record(now, "\"/desk/a?b=1&c=%2F#top\""),
       "/desk/a?b=1&c=%2F#top"},
      {"backslash passes", record(now, "\"/a\\\\b\""), "/a\\b"},
      {"escaped quotation mark", record(now, "\"/a\\\"b\""), "/a\"b"},
      {"empty path", record(now, "\"\""), std::nullopt},
      {"no leading slash", record(now, "\"desk\""), std::nullopt},
      {"double slash", record(now, "\"//evil.example/x\""), std::nullopt},
      {"full address", record(now, "\"https://evil.example/\""), std::nullopt},
      {"at as text", record("\"" + now + "\"", "\"/x\""), std::nullopt},
      {"at with a fraction", record(now + ".0", "\"/x\""), std::nullopt},
      {"at with an exponent", record("18e8", "\"/x\""), std::nullopt},
      {"at negative", record("-1", "\"/x\""), std::nullopt},
      {"at beyond 64 bits", record("18446744073709551616", "\"/x\""), std::nullopt},
      {"at null", record("null", "\"/x\""), std::nullopt},
      {"path not text", record(now, "42"), std::nullopt},
      {"at missing", "{\"path\":\"/x\"}", std::nullopt},
      {"path missing", "{\"at\":" + now + "}", std::nullopt},
      {"other members ignored", "{\"v\":2,\"at\":" + now + ",\"path\":\"/x\",\"z\":[]}", "/x"},
      {"array", "[" + now + ",\"/x\"]", std::nullopt},
      {"not JSON", "resume /x", std::nullopt},
      {"truncated", "{\"at\":" + now + ",\"path\":\"/x", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  testing::TempDir dir;
  auto file = dir.path() / "resume-after-update.json";
  for (const auto& c : cases) {
    ASSERT_TRUE(shell::write_file(file, c.text)) << c.name;
    EXPECT_EQ(take_resume_path(file, NOW), c.path) << c.name;
    EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
  }
}

TEST(ResumeRecord, NoFileIsNoRecord) {
  testing::TempDir dir;
  auto file = dir.path() / "resume-after-update.json";
  EXPECT_EQ(take_resume_path(file, NOW), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(ResumeRecord, AFileThatIsNotUtf8CannotBeReadAndStays) {
  testing::TempDir dir;
  auto file = dir.path() / "resume-after-update.json";
  ASSERT_TRUE(shell::write_file(file, "{\"at\":1,\"path\":\"/\xff\"}"));
  // The result alone would prove little, since an at of 1 is also far too old; the file left
  // behind shows that reading failed first.
  EXPECT_EQ(take_resume_path(file, NOW), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace velto_desk
