/*
 * Feeds JSON text straight to parse_saved_frame and compares the result with a frame or with
 * nothing, without a file, window or monitor. Each row of the table carries a name, the text and
 * the expected optional, and one parameterized test body runs them all. The rows fix which members
 * are required, which number forms count as integers, how the maximized flag switches the source
 * of the position, and what happens at the limits of the integer ranges.
 */
#include <gtest/gtest.h>

#include "saved_frame.h"

namespace velto_desk {
// Has to sit in the namespace of SavedFrame, because GoogleTest finds it by argument-dependent
// lookup; otherwise a failure would show raw bytes.
void PrintTo(const SavedFrame& frame, std::ostream* out) {
  *out << frame.width << "x" << frame.height << " at (" << frame.x << ", " << frame.y << ")"
       << (frame.maximized ? " maximized" : "");
}
}  // namespace velto_desk

namespace {

using velto_desk::parse_saved_frame;
using velto_desk::SavedFrame;

struct ReadCase {
  const char* name;
  const char* text;
  // Empty means the whole entry is refused; there is no partly filled result.
  std::optional<SavedFrame> expected;
};

// Prints just the row's name, which keeps the JSON text out of the parameter shown in test
// listings.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class SavedFrameTest : public ::testing::TestWithParam<ReadCase> {};

// Compares optionals, so a refused entry differs from every frame, even one made of zeros.
TEST_P(SavedFrameTest, ReadsTheMainEntryLeniently) {
  EXPECT_EQ(parse_saved_frame(GetParam().text), GetParam().expected);
}

// Converts to an empty optional when a row is built, so refused rows read as a verdict.
constexpr std::nullopt_t REFUSED = std::nullopt;

// The rows come in pairs around a rule. Width 0 is refused while 1 is accepted; 1200.0 and 12e2
// are refused although their values are whole, so the notation counts. The x of
// 9223372036854775808 is 2^63, one past the signed maximum. In the 32-bit row, 4294967306 is 2^32
// + 10 and becomes 10, 4294967596 becomes 300, and -4294967294 is -2^32 + 2 and becomes 2. Row
// names become part of the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Entries, SavedFrameTest,
    ::testing::Values(
        ReadCase{"Plain",
                 R"({"main":{"width":1800,"height":1200,"x":300,"y":200,"prev_x":280,)"
                 R"("prev_y":190,"maximized":false,"visible":true,"decorated":true,)"
                 R"("fullscreen":false}})",
                 SavedFrame{300, 200, 1800, 1200, false}},
        // Only the members placement needs are read.
        ReadCase{"OnlyFourMembers", R"({"main":{"width":10,"height":20,"x":-3,"y":4}})",
                 SavedFrame{-3, 4, 10, 20, false}},
        ReadCase{"MaximizedTakesPrevious",
                 R"({"main":{"width":10,"height":20,"x":0,"y":0,"prev_x":7,"prev_y":8,)"
                 R"("maximized":true}})",
                 SavedFrame{7, 8, 10, 20, true}},
        // x and y are not read for a maximized entry, so they may be missing.
        ReadCase{"MaximizedWithoutX",
                 R"({"main":{"width":10,"height":20,"prev_x":7,"prev_y":8,"maximized":true}})",
                 SavedFrame{7, 8, 10, 20, true}},
        ReadCase{"MaximizedWithoutPrevious",
                 R"({"main":{"width":10,"height":20,"x":1,"y":2,"maximized":true}})", REFUSED},
        // Only the JSON boolean true means maximized.
        ReadCase{"MaximizedAsText",
                 R"({"main":{"width":10,"height":20,"x":1,"y":2,"prev_x":7,"prev_y":8,)"
                 R"("maximized":"true"}})",
                 SavedFrame{1, 2, 10, 20, false}},
        ReadCase{"MaximizedAsNumber",
                 R"({"main":{"width":10,"height":20,"x":1,"y":2,"maximized":1}})",
                 SavedFrame{1, 2, 10, 20, false}},
        ReadCase{"WithoutX", R"({"main":{"width":10,"height":20,"y":2}})", REFUSED},
        ReadCase{"WidthWithFraction", R"({"main":{"width":1200.0,"height":20,"x":1,"y":2}})",
                 REFUSED},
        ReadCase{"WidthWithExponent", R"({"main":{"width":12e2,"height":20,"x":1,"y":2}})",
                 REFUSED},
        ReadCase{"XWithFraction", R"({"main":{"width":10,"height":20,"x":1.5,"y":2}})", REFUSED},
        ReadCase{"WidthAsText", R"({"main":{"width":"10","height":20,"x":1,"y":2}})", REFUSED},
        ReadCase{"HeightNull", R"({"main":{"width":10,"height":null,"x":1,"y":2}})", REFUSED},
        ReadCase{"WidthZero", R"({"main":{"width":0,"height":20,"x":1,"y":2}})", REFUSED},
        ReadCase{"HeightNegative", R"({"main":{"width":10,"height":-5,"x":1,"y":2}})", REFUSED},
        ReadCase{"SizeOne", R"({"main":{"width":1,"height":1,"x":1,"y":2}})",
                 SavedFrame{1, 2, 1, 1, false}},
        // Beyond the signed 64-bit range.
        ReadCase{"XTooLarge", R"({"main":{"width":10,"height":20,"x":9223372036854775808,"y":2}})",
                 REFUSED},
        ReadCase{"YFarTooSmall",
                 R"({"main":{"width":10,"height":20,"x":1,"y":-99999999999999999999}})", REFUSED},
        // Within 64 bits but beyond 32: the low 32 bits are kept.
        ReadCase{"WideValuesKeepLow32Bits",
                 R"({"main":{"width":4294967306,"height":20,"x":4294967596,"y":-4294967294}})",
                 SavedFrame{300, 2, 10, 20, false}},
        ReadCase{"EntryNotAnObject", R"({"main":[10,20,1,2]})", REFUSED},
        ReadCase{"OtherLabelOnly", R"({"settings":{"width":10,"height":20,"x":1,"y":2}})", REFUSED},
        ReadCase{"TopLevelArray", R"([{"main":{"width":10,"height":20,"x":1,"y":2}}])", REFUSED},
        ReadCase{"Empty", "", REFUSED}, ReadCase{"NotJson", "window: main", REFUSED},
        ReadCase{"Truncated", R"({"main":{"width":10,"height":20,"x":1,)", REFUSED}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
