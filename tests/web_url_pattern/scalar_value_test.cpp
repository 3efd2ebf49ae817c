#include "url_pattern_unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ScalarCase {
  std::string bytes;
  std::string expected;
};

const std::string FFFD = "\xEF\xBF\xBD";

TEST(ScalarValueString, ReplacesEachMaximalIllFormedSubpartOnce) {
  const std::vector<ScalarCase> cases = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xFF", FFFD},
      {"a\xE2\x82", "a" + FFFD},  // truncated three-byte sequence
      {"\xE2\x82z", FFFD + "z"},
      {"\xF0\x9F\x98", FFFD},                           // truncated four-byte sequence
      {"\xC0\x80", FFFD + FFFD},                        // overlong: no valid lead
      {"\xED\xA0\x80", FFFD + FFFD + FFFD},             // an encoded surrogate
      {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},  // above U+10FFFF
      {"\x80\x80", FFFD + FFFD},                        // stray continuation bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web::url_pattern::to_scalar_value_string(c.bytes), c.expected) << c.bytes;
    EXPECT_EQ(web::url_pattern::is_valid_utf8(c.bytes), c.bytes == c.expected) << c.bytes;
  }
}

}  // namespace
