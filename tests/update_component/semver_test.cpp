/*
 * Tests the parsing, printing and ordering of semantic versions. The helper v() turns a text into
 * a version and reports a failure if it cannot, so the ordering tests can be written with plain
 * strings.
 */
#include "semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto_desk {
namespace {

// Returns a default version after a failure, so the test goes on without dereferencing an empty
// result.
shell::SemVer v(const std::string& text) {
  auto parsed = parse_semver(text);
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().message);
  return parsed ? *parsed : shell::SemVer{};
}

TEST(SemVer, ParsesEveryPart) {
  auto version = v("1.20.300-beta.1+build.5");
  EXPECT_EQ(version.major, 1u);
  EXPECT_EQ(version.minor, 20u);
  EXPECT_EQ(version.patch, 300u);
  EXPECT_EQ(version.pre_release, "beta.1");
  EXPECT_EQ(version.build, "build.5");
  EXPECT_EQ(v("0.2.0"), (shell::SemVer{0, 2, 0, "", ""}));
  // This is 2^64 - 1, the largest value an unsigned 64-bit part can hold.
  EXPECT_EQ(v("18446744073709551615.0.0").major, 18446744073709551615u);
}

TEST(SemVer, PrintsWhatItParsed) {
  for (const char* text : {"0.2.0", "1.0.0-rc.1", "1.0.0+5", "2.3.4-alpha-1.x+exp.sha.5114f85"}) {
    EXPECT_EQ(format_semver(v(text)), text);
  }
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
  // The parser is strict: no "v", no spaces, no leading zeros in numbers, no empty identifiers.
  // 18446744073709551616 is 2^64, one too many, and must be refused rather than wrap to 0.
  const char* bad[] = {
      "",           "1",        "1.2",      "1.2.3.4",   "01.2.3", "1.02.3",
      "1.2.03",     "v1.2.3",   " 1.2.3",   "1.2.3 ",    "1.2.3-", "1.2.3+",
      "1.2.3-a..b", "1.2.3-01", "1.2.3-a$", "1.2.3+a_b", "1.2.-3", "18446744073709551616.0.0",
      "1.2.3-beta+"};
  for (const char* text : bad) {
    auto parsed = parse_semver(text);
    EXPECT_FALSE(parsed) << '"' << text << '"';
    if (!parsed) {
      EXPECT_FALSE(parsed.error().message.empty());
    }
  }
  // Leading zeros are fine in build metadata and in alphanumeric identifiers.
  EXPECT_TRUE(parse_semver("1.2.3+001"));
  // "0a" contains a letter, so it is not a number and the rule on leading zeros does not apply.
  EXPECT_TRUE(parse_semver("1.2.3-0a"));
}

// Each list is in ascending precedence, the example order of semver.org plus
// build metadata as the last tie-breaker.
TEST(SemVer, OrdersByPrecedence) {
  const std::vector<std::string> ascending = {
      "0.1.9",      "0.2.0-alpha",  "0.2.0-alpha.1", "0.2.0-alpha.beta",
      "0.2.0-beta", "0.2.0-beta.2", "0.2.0-beta.11", "0.2.0-rc.1",
      "0.2.0",      "0.2.0+1",      "0.2.0+2",       "0.2.0+10",
      "0.2.0+a",    "0.2.1",        "0.3.0-beta.1",  "0.3.0",
      "0.10.0",     "1.0.0",        "10.0.0"};
  // Compares all pairs in both directions and each version with itself. The positions give the
  // expected result: "0.2.0-beta.2" at 5 and "0.2.0-beta.11" at 6 must give less, although as text
  // "11" sorts before "2".
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      auto order = compare_semver(v(ascending[i]), v(ascending[j]));
      EXPECT_EQ(order, i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemVer, NumericIdentifiersCompareByValueNotText) {
  EXPECT_TRUE(compare_semver(v("1.0.0-2"), v("1.0.0-10")) < 0);
  EXPECT_TRUE(compare_semver(v("1.0.0-999"), v("1.0.0-a")) < 0);
  // Both numbers are too large for 64 bits, so they have to be compared without converting them to
  // an integer.
  EXPECT_TRUE(
      compare_semver(v("1.0.0-99999999999999999999998"), v("1.0.0-99999999999999999999999")) < 0);
}

}  // namespace
}  // namespace velto_desk
