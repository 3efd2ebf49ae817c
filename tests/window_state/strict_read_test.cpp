// What the plugin takes from the file at start shows in what it writes at
// exit: an accepted table is written back, a refused one is replaced by a
// fresh entry for window "main". No window geometry is reported in these
// runs, so nothing is refreshed over what was read.
#include <gtest/gtest.h>

#include "state_fixture.h"

namespace {

using state_test::layout;
using state_test::NEW_ENTRY;
using state_test::Values;
using Members = std::vector<std::pair<std::string, std::string>>;

// Each case writes one text as the state file, starts and ends an application without touching the
// window, and compares what was written at exit. The helpers keep an entry as an ordered list of
// names and raw JSON values and join them as plain text. That makes it possible to write what a
// JSON library would not produce, such as repeated names or values of the wrong form. Accepted
// texts come back in the plugin's own layout; refused ones all give the same fresh entry.
Members example() {
  return {{"width", "1800"},      {"height", "1200"},  {"x", "300"},
          {"y", "200"},           {"prev_x", "280"},   {"prev_y", "190"},
          {"maximized", "false"}, {"visible", "true"}, {"decorated", "true"},
          {"fullscreen", "false"}};
}

// The value is raw JSON, so a string needs its own quotes: "\"200\"" for y gives "y":"200". A name
// that is not in the list changes nothing, and the case would then test the plain example.
Members with(Members members, const std::string& name, const std::string& raw) {
  for (auto& member : members) {
    if (member.first == name) member.second = raw;
  }
  return members;
}

Members without(Members members, const std::string& name) {
  std::erase_if(members, [&](const auto& member) { return member.first == name; });
  return members;
}

// Does not look for an existing member, which is how the repeats are made: adding width to the
// example puts a second "width" at the end.
Members plus(Members members, const std::string& name, const std::string& raw) {
  members.emplace_back(name, raw);
  return members;
}

std::string object(const Members& members) {
  std::string text = "{";
  for (const auto& [name, raw] : members) {
    // Anything longer than the opening brace means a member is already there, so a comma is due.
    // Names are not escaped.
    if (text.size() > 1) text += ",";
    text += "\"" + name + "\":" + raw;
  }
  return text + "}";
}

// Finished entries serve as raw values of the outer object, so the same join builds both levels,
// and a repeated name can be placed in any single entry.
std::string file(const std::vector<std::pair<std::string, Members>>& entries) {
  Members top;
  for (const auto& [label, members] : entries) top.emplace_back(label, object(members));
  return object(top);
}

std::string main_only(const Members& members) { return file({{"main", members}}); }

// Holds "main" alone, so it also shows that other labels from a refused file, such as "settings",
// are dropped rather than kept in part.
const std::string REFUSED = layout({{"main", NEW_ENTRY}});

// The text found at start and the exact bytes expected after exit.
struct ReadCase {
  const char* name;
  std::string text;
  std::string written;
};

// Keeps failure messages down to the case name, without the two file texts.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class StrictReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StrictReadTest, KeepsOnlyAFaultlessTable) {
  state_test::ConfigFolder config;
  config.write_state(GetParam().text);
  state_test::StateApp app;
  app.run();
  EXPECT_EQ(config.read_state(), GetParam().written);
}

// Starts from the example values, so the expected entry differs from it in the width alone.
Values with_width(long long width) {
  Values v;
  v.width = width;
  return v;
}

Values with_x(long long x) {
  Values v;
  v.x = x;
  return v;
}

// The limits tested are 0 and 4294967295 for width, and -2147483648 and 2147483647 for x. The
// refused cases include the next number outside: 4294967296 for width, 2147483648 for x and
// -2147483649 for prev_y. A width of 0 is accepted from the file, although a refresh would not
// record an empty size.
INSTANTIATE_TEST_SUITE_P(
    Accepted, StrictReadTest,
    ::testing::Values(
        ReadCase{"Example", main_only(example()), state_test::EXAMPLE},
        ReadCase{"AlreadyInLayout", state_test::EXAMPLE, state_test::EXAMPLE},
        ReadCase{"MembersInAnyOrder",
                 R"({"main":{"fullscreen":false,"decorated":true,"visible":true,)"
                 R"("maximized":false,"prev_y":190,"prev_x":280,"y":200,"x":300,)"
                 R"("height":1200,"width":1800}})",
                 state_test::EXAMPLE},
        // Other members are ignored, repeated or not, and not written back.
        ReadCase{"UnknownMemberIgnored", main_only(plus(example(), "opacity", "0.5")),
                 state_test::EXAMPLE},
        ReadCase{"UnknownMemberRepeated",
                 main_only(plus(plus(example(), "note", "1"), "note", "2")), state_test::EXAMPLE},
        ReadCase{"WidthAtMaximum", main_only(with(example(), "width", "4294967295")),
                 layout({{"main", with_width(4294967295LL)}})},
        ReadCase{"WidthZero", main_only(with(example(), "width", "0")),
                 layout({{"main", with_width(0)}})},
        ReadCase{"XAtMinimum", main_only(with(example(), "x", "-2147483648")),
                 layout({{"main", with_x(-2147483648LL)}})},
        ReadCase{"XAtMaximum", main_only(with(example(), "x", "2147483647")),
                 layout({{"main", with_x(2147483647LL)}})},
        // Without windows of their own, other labels are kept as they were.
        ReadCase{"OtherLabel", file({{"main", example()}, {"settings", with(example(), "x", "7")}}),
                 layout({{"main", Values{}}, {"settings", with_x(7)}})},
        // Whitespace around the table is only layout.
        ReadCase{"Whitespace", "\n\t " + main_only(example()) + "\r\n", state_test::EXAMPLE}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers are judged by how they are written as well as by value: 1800.0 and 18e2 both equal 1800
// and are still refused. The truncated text is cut after 60 characters, just behind the name
// "prev_x" and before its colon. In the last case the byte E9 opens a three-byte UTF-8 sequence,
// but the letter i follows, so the text is not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Refused, StrictReadTest,
    ::testing::Values(
        // window_frame would still restore this one; the plugin refuses it.
        ReadCase{"MissingFullscreen", main_only(without(example(), "fullscreen")), REFUSED},
        ReadCase{"MissingPrevX", main_only(without(example(), "prev_x")), REFUSED},
        ReadCase{"WidthWithFraction", main_only(with(example(), "width", "1800.0")), REFUSED},
        ReadCase{"WidthWithExponent", main_only(with(example(), "width", "18e2")), REFUSED},
        ReadCase{"WidthAboveRange", main_only(with(example(), "width", "4294967296")), REFUSED},
        ReadCase{"HeightNegative", main_only(with(example(), "height", "-1")), REFUSED},
        ReadCase{"XAboveRange", main_only(with(example(), "x", "2147483648")), REFUSED},
        ReadCase{"PrevYBelowRange", main_only(with(example(), "prev_y", "-2147483649")), REFUSED},
        ReadCase{"YAsText", main_only(with(example(), "y", "\"200\"")), REFUSED},
        ReadCase{"MaximizedAsText", main_only(with(example(), "maximized", "\"false\"")), REFUSED},
        ReadCase{"VisibleAsNumber", main_only(with(example(), "visible", "1")), REFUSED},
        ReadCase{"DecoratedNull", main_only(with(example(), "decorated", "null")), REFUSED},
        // The parser would keep the last of repeated names; the plugin
        // refuses the file instead, even when both values agree.
        ReadCase{"WidthRepeated", main_only(plus(example(), "width", "1800")), REFUSED},
        ReadCase{"MaximizedRepeated", main_only(plus(example(), "maximized", "true")), REFUSED},
        ReadCase{"RepeatInOtherEntry",
                 file({{"main", example()}, {"settings", plus(example(), "y", "1")}}), REFUSED},
        // One bad entry spoils the whole table.
        ReadCase{"OtherEntryBad",
                 file({{"main", example()}, {"settings", without(example(), "width")}}), REFUSED},
        ReadCase{"EntryNotAnObject", R"({"main":[1800,1200]})", REFUSED},
        ReadCase{"TopLevelArray", "[" + main_only(example()) + "]", REFUSED},
        ReadCase{"TopLevelNumber", "5", REFUSED}, ReadCase{"Empty", "", REFUSED},
        ReadCase{"Truncated", main_only(example()).substr(0, 60), REFUSED},
        ReadCase{"TrailingText", main_only(example()) + " x", REFUSED},
        ReadCase{"NotUtf8", "{\"m\xe9in\":" + object(example()) + "}", REFUSED}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file ends in the same result as a refused one: the table starts empty and "main" gets
// a new entry when its window is created.
TEST(StrictRead, NoFileStartsEmpty) {
  state_test::ConfigFolder config;
  state_test::StateApp app;
  app.run();
  EXPECT_EQ(config.read_state(), REFUSED);
}

}  // namespace
