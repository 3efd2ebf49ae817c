#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "default_frame.h"
#include "placement_fixture.h"

namespace velto_desk {
void PrintTo(const Frame& frame, std::ostream* out) {
  *out << frame.size.width << "x" << frame.size.height << " at (" << frame.position.x << ", "
       << frame.position.y << ")";
}
}  // namespace velto_desk

namespace {

using velto_desk::compute_default_frame;
using velto_desk::Frame;
using velto_desk::MonitorRect;

struct DefaultCase {
  const char* name;
  MonitorRect area;
  Frame expected;
};

void PrintTo(const DefaultCase& c, std::ostream* out) { *out << c.name; }

class DefaultFrameTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultFrameTest, CentresTheScaledDefaultSizeOnTheWorkArea) {
  EXPECT_EQ(compute_default_frame(GetParam().area), GetParam().expected);
}

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double INFINITE = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Examples, DefaultFrameTest,
    ::testing::Values(
        DefaultCase{"Retina", {0, 0, 2560, 1600, 2}, {{2176, 1360}, {192, 120}}},
        // The vertical offset 67.5 rounds up.
        DefaultCase{"OffsetHalfRoundsUp", {0, 0, 1440, 900, 1}, {{1224, 765}, {108, 68}}},
        // The height 1317.5 rounds up; the offset adds to the work area's top.
        DefaultCase{"SizeHalfRoundsUp", {0, 50, 2560, 1550, 2}, {{2176, 1318}, {192, 166}}},
        // The floor beats the 85 % limit.
        DefaultCase{"FloorBeatsFillLimit", {0, 0, 1024, 640, 1}, {{960, 640}, {32, 0}}},
        // The floor never exceeds the work area.
        DefaultCase{"SmallWorkAreaFilled", {0, 0, 800, 600, 1}, {{800, 600}, {0, 0}}},
        DefaultCase{"EmptyWorkArea", {10, 20, 0, 0, 1}, {{0, 0}, {10, 20}}},
        DefaultCase{"LeftOfPrimary", {-1920, 0, 1920, 1080, 1}, {{1280, 820}, {-1600, 130}}},
        // Scales below 1 are used as they are (only the probe depth is floored).
        DefaultCase{"HalfScale", {0, 0, 1440, 900, 0.5}, {{640, 410}, {400, 245}}},
        DefaultCase{"ZeroScaleCountsAsOne", {0, 0, 1440, 900, 0}, {{1224, 765}, {108, 68}}},
        DefaultCase{"NegativeScaleCountsAsOne", {0, 0, 1440, 900, -2}, {{1224, 765}, {108, 68}}},
        DefaultCase{
            "NaNScaleCountsAsOne", {0, 0, 1440, 900, NOT_A_NUMBER}, {{1224, 765}, {108, 68}}},
        DefaultCase{
            "InfiniteScaleFillsTheArea", {0, 0, 1440, 900, INFINITE}, {{1440, 900}, {0, 0}}},
        // Left edge plus offset 2147483008 passes the 32-bit range: the
        // position saturates instead of wrapping to a negative value.
        DefaultCase{"PositionSaturates",
                    {2147483000, -2147483000, 4294967295u, 4294967295u, 1},
                    {{1280, 820}, {2147483647, 238}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultFrame, SendsSizeThenPosition) {
  placement_test::ConfigFolder config;
  auto app = shell::testing::make_fake_app(placement_test::test_context());
  shell::WindowOptions options;
  options.label = "main";
  auto window = app.handle().create_window(options);
  ASSERT_TRUE(window.has_value());
  velto_desk::default_frame(*window, {0, 0, 1440, 900, 1});
  EXPECT_EQ(placement_test::describe_all(app.backend->commands_for("main")),
            (std::vector<std::string>{"size 1224x765", "position 108,68"}));
}

}  // namespace
