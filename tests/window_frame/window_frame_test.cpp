/*
 * Checks which commands placement sends to window "main" for a given state file and set of
 * monitors. Each case packs the file text and the monitor answers into a World; place() feeds both
 * to a fake app, runs window_frame on a hidden window and returns the commands as text for one
 * parameterized test to compare. A saved frame is restored when a probe point lies in a listed
 * monitor's work area: the frame's horizontal centre, 16 pixels times the monitor's scale (at
 * least 16) below its top. Otherwise the default frame of the current monitor, or else of the
 * primary one, is expected.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "placement_fixture.h"
#include "window_frame.h"

namespace {

using placement_test::monitor;
using Commands = std::vector<std::string>;

// Builds a file with the single entry "main". The parameters run x, y, width, height, while the
// JSON puts width and height first. Numbers always come out as JSON integers and no member is left
// out, so cases about fractions, text values or missing members spell out their JSON by hand.
std::string entry(long long x, long long y, long long width, long long height,
                  bool maximized = false, long long prev_x = 0, long long prev_y = 0) {
  return R"({"main":{"width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(height) +
         R"(,"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + R"(,"prev_x":)" +
         std::to_string(prev_x) + R"(,"prev_y":)" + std::to_string(prev_y) + R"(,"maximized":)" +
         (maximized ? "true" : "false") +
         R"(,"visible":true,"decorated":true,"fullscreen":false}})";
}

// Here the position parameters are the ones from before maximizing. The zeros written for x and y
// also expose a mix-up: an 1800 wide frame at (0, 0) would probe (900, 32) on RETINA, above the
// work area's top of 50, and give the default frame instead of the restored one.
std::string maximized_entry(long long prev_x, long long prev_y, long long width, long long height) {
  // x and y hold where maximizing moved the window; they must not be used.
  return entry(0, 0, width, height, true, prev_x, prev_y);
}

// Everything placement can learn from outside. Each monitor answer is a Result, so a case can tell
// a query that fails from one that succeeds and finds nothing; the defaults are the latter.
struct World {
  std::optional<std::string> file;  // nothing: no file at all
  shell::Result<std::vector<shell::Monitor>> monitors = std::vector<shell::Monitor>{};
  // Two layers: the Result says whether the query worked, the optional inside whether there is
  // such a monitor. Both an empty optional and a failure must lead on to the primary monitor.
  shell::Result<std::optional<shell::Monitor>> current = std::optional<shell::Monitor>{};
  shell::Result<std::optional<shell::Monitor>> primary = std::optional<shell::Monitor>{};
};

// Creates window "main", runs the placement and returns what it sent.
Commands place(const World& world) {
  placement_test::ConfigFolder config;
  // An empty string still writes a file, which is how EmptyFile differs from NoFile. Writing has
  // to come before window_frame, which reads the file.
  if (world.file) config.write_state(*world.file);
  auto app = shell::testing::make_fake_app(placement_test::test_context());
  app.backend->monitors = world.monitors;
  app.backend->current = world.current;
  app.backend->primary = world.primary;
  shell::WindowOptions options;
  options.label = "main";
  // Created hidden, so that showing the window is left to placement; each expected list therefore
  // ends with "show" and "focus".
  options.visible = false;
  auto window = app.handle().create_window(options);
  // No case expects this text, so a failed creation shows up as an ordinary mismatch in the test
  // output.
  if (!window) return {"window not created"};
  velto_desk::window_frame(app.handle(), *window);
  return placement_test::describe_all(app.backend->commands_for("main"));
}

// One monitor, work area (0, 50, 2560, 1550) at scale 2: a probe depth of 32.
const shell::Monitor RETINA = monitor(0, 50, 2560, 1550, 2);
// The default 1280x820 at scale 2 is 2560x1640, which the 85 % limit cuts to 2176x1317.5, rounded
// to 2176x1318. Centring gives x (2560 - 2176) / 2 = 192 and y 50 + (1550 - 1318) / 2 = 166.
const Commands RETINA_DEFAULT = {"size 2176x1318", "position 192,166", "show", "focus"};

// Gives the same monitor for all three answers, so that only the file decides between the restored
// and the default frame.
World on_retina(std::optional<std::string> file) {
  return World{std::move(file), std::vector{RETINA}, std::optional{RETINA}, std::optional{RETINA}};
}

struct PlaceCase {
  const char* name;
  World world;
  Commands expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PlaceCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class WindowFrameTest : public ::testing::TestWithParam<PlaceCase> {};

// Compares whole lists, so a missing, extra or reordered command fails. The size goes out before
// the position, and "maximize" comes after both, so the restored frame is in place underneath.
TEST_P(WindowFrameTest, PlacesThenShowsAndFocuses) {
  EXPECT_EQ(place(GetParam().world), GetParam().expected);
}

// Frames whose probe point hits RETINA. Fitting shrinks first and then moves: in ShrunkAndMovedIn
// the probe (2400, 62) hits, the height 1700 becomes 1550, and x 1500 becomes 2560 - 1800 = 760 so
// that the right edge fits. MaximizedPreviousOffScreen is the counterexample: -5000 + 900 = -4100
// lies on no monitor, so the maximized state is dropped together with the frame.
INSTANTIATE_TEST_SUITE_P(
    Restoring, WindowFrameTest,
    ::testing::Values(
        PlaceCase{"OnTheMonitor",
                  on_retina(entry(300, 200, 1800, 1200)),
                  {"size 1800x1200", "position 300,200", "show", "focus"}},
        // Taller than the work area and above its top: shrunk and moved in.
        PlaceCase{"ShrunkAndMovedIn",
                  on_retina(entry(1500, 30, 1800, 1700)),
                  {"size 1800x1550", "position 760,50", "show", "focus"}},
        // The probe point (600, 49) is one pixel above the work area.
        PlaceCase{"TopEdgeOnePixelTooHigh", on_retina(entry(100, 17, 1000, 1000)), RETINA_DEFAULT},
        PlaceCase{"TopEdgeJustLowEnough",
                  on_retina(entry(100, 18, 1000, 1000)),
                  {"size 1000x1000", "position 100,50", "show", "focus"}},
        PlaceCase{"OnNoMonitor", on_retina(entry(-1800, 200, 1000, 800)), RETINA_DEFAULT},
        // Under the maximized window lies its frame from before maximizing.
        PlaceCase{"Maximized",
                  on_retina(maximized_entry(400, 300, 1800, 1200)),
                  {"size 1800x1200", "position 400,300", "maximize", "show", "focus"}},
        // Fitted into the work area like any other frame.
        PlaceCase{"MaximizedShrunkAndMovedIn",
                  on_retina(maximized_entry(1500, 30, 1800, 1700)),
                  {"size 1800x1550", "position 760,50", "maximize", "show", "focus"}},
        // x and y of a maximized entry are not read at all.
        PlaceCase{"MaximizedWithoutX",
                  on_retina(R"({"main":{"width":1800,"height":1200,"prev_x":400,"prev_y":300,)"
                            R"("maximized":true}})"),
                  {"size 1800x1200", "position 400,300", "maximize", "show", "focus"}},
        // Its previous position decides whether it is restored.
        PlaceCase{"MaximizedPreviousOffScreen", on_retina(maximized_entry(-5000, 300, 1800, 1200)),
                  RETINA_DEFAULT},
        // Members placement does not read may be missing.
        PlaceCase{"WithoutFullscreen",
                  on_retina(R"({"main":{"width":1800,"height":1200,"x":300,"y":200,)"
                            R"("prev_x":0,"prev_y":0,"maximized":false,"visible":true,)"
                            R"("decorated":true}})"),
                  {"size 1800x1200", "position 300,200", "show", "focus"}},
        PlaceCase{"MaximizedAsTextIsNotMaximized",
                  on_retina(R"({"main":{"width":1800,"height":1200,"x":300,"y":200,)"
                            R"("prev_x":0,"prev_y":0,"maximized":"true"}})"),
                  {"size 1800x1200", "position 300,200", "show", "focus"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Files that give no usable frame all end in the same default. Sizes must be JSON integers above
// zero: 1200.0 is refused although its value is whole. Which position is required depends on
// "maximized": x here, where the entry is not maximized, and prev_x where it is.
INSTANTIATE_TEST_SUITE_P(
    FallingBack, WindowFrameTest,
    ::testing::Values(PlaceCase{"NoFile", on_retina(std::nullopt), RETINA_DEFAULT},
                      PlaceCase{"EmptyFile", on_retina(""), RETINA_DEFAULT},
                      PlaceCase{"NotJson", on_retina("{\"main\": "), RETINA_DEFAULT},
                      PlaceCase{"NotUtf8", on_retina("{\"main\xff\": {}}"), RETINA_DEFAULT},
                      PlaceCase{"TopLevelArray", on_retina("[]"), RETINA_DEFAULT},
                      PlaceCase{"NoMainEntry", on_retina("{}"), RETINA_DEFAULT},
                      PlaceCase{"NotMaximizedWithoutX",
                                on_retina(R"({"main":{"width":1800,"height":1200,"y":200,)"
                                          R"("prev_x":400,"prev_y":300}})"),
                                RETINA_DEFAULT},
                      // Not maximized either: no maximize command.
                      PlaceCase{"MaximizedWithoutPrevious",
                                on_retina(R"({"main":{"width":1800,"height":1200,"x":300,)"
                                          R"("y":200,"prev_y":300,"maximized":true}})"),
                                RETINA_DEFAULT},
                      PlaceCase{"WidthWithFraction",
                                on_retina(R"({"main":{"width":1200.0,"height":1200,"x":300,)"
                                          R"("y":200}})"),
                                RETINA_DEFAULT},
                      PlaceCase{"WidthZero", on_retina(entry(300, 200, 0, 1200)), RETINA_DEFAULT},
                      PlaceCase{"WidthNegative", on_retina(entry(300, 200, -5, 1200)),
                                RETINA_DEFAULT},
                      PlaceCase{"HeightAsText",
                                on_retina(R"({"main":{"width":1800,"height":"1200","x":300,)"
                                          R"("y":200}})"),
                                RETINA_DEFAULT}),
    [](const auto& info) { return std::string(info.param.name); });

// Upper monitor listed first, a smaller one below it at scale 1.
const shell::Monitor UPPER = monitor(0, 50, 2560, 1550, 2);
// Starts at y 1600, exactly where UPPER ends (50 + 1550), and shares its horizontal range, so only
// the vertical position tells the two apart.
const shell::Monitor LOWER = monitor(0, 1600, 1920, 1080, 1);
const shell::Monitor LEFT = monitor(0, 0, 1920, 1080, 1);
// Begins at x 1920, where LEFT ends. A 1000 wide window at x 1500 has its centre at 2000 and so
// belongs here, although its left edge is on LEFT.
const shell::Monitor RIGHT = monitor(1920, 0, 2560, 1440, 1);
// The top of 50 lets y 34 and y 33 fall on either side of the limit. Were the depth scaled down to
// 8, y 34 would probe 42 and miss as well.
const shell::Monitor HALF = monitor(0, 50, 1440, 900, 0.5);

// Shows which monitor query serves which purpose. Restoring depends on the list alone: when it is
// empty or fails, even a good saved frame is given up for the default. The default uses the
// current monitor, then the primary, and never picks one from the list; with neither, no size or
// position is sent but the window is still shown. In CurrentBeatsPrimary, LEFT has room for the
// full 1280x820, centred at (1920 - 1280) / 2 = 320 and (1080 - 820) / 2 = 130.
INSTANTIATE_TEST_SUITE_P(
    Monitors, WindowFrameTest,
    ::testing::Values(
        // The probe finds the lower monitor: the window is maximized there,
        // over its frame, not on the first monitor whose horizontal extent
        // holds x.
        PlaceCase{"StackedMaximizedOnLower",
                  World{maximized_entry(100, 1700, 1000, 700), std::vector{UPPER, LOWER},
                        std::optional{UPPER}, std::optional{UPPER}},
                  {"size 1000x700", "position 100,1700", "maximize", "show", "focus"}},
        PlaceCase{"StackedRestoredOnLower",
                  World{entry(100, 1700, 1000, 700), std::vector{UPPER, LOWER},
                        std::optional{UPPER}, std::optional{UPPER}},
                  {"size 1000x700", "position 100,1700", "show", "focus"}},
        PlaceCase{"SideBySideSecond",
                  World{entry(2000, 100, 1000, 800), std::vector{LEFT, RIGHT}, std::optional{LEFT},
                        std::optional{LEFT}},
                  {"size 1000x800", "position 2000,100", "show", "focus"}},
        // Centre on the right monitor, left edge on the left one: moved in.
        PlaceCase{"SpanningPulledOntoProbedMonitor",
                  World{entry(1500, 100, 1000, 800), std::vector{LEFT, RIGHT}, std::optional{LEFT},
                        std::optional{LEFT}},
                  {"size 1000x800", "position 1920,100", "show", "focus"}},
        // The depth is each monitor's own: 48 on the right one at scale 3, so
        // y -8 probes 40, the top of its work area; at scale 1 it would miss.
        PlaceCase{
            "DepthPerMonitor",
            World{entry(1200, -8, 200, 200),
                  std::vector{monitor(0, 40, 1000, 1000, 1), monitor(1000, 40, 1000, 1000, 3)},
                  std::optional<shell::Monitor>{}, std::optional<shell::Monitor>{}},
            {"size 200x200", "position 1200,40", "show", "focus"}},
        // Below scale 1 the depth stays 16: y 34 probes 50, y 33 probes 49.
        PlaceCase{"HalfScaleDepthSixteen",
                  World{entry(100, 34, 600, 400), std::vector{HALF}, std::optional{HALF},
                        std::optional{HALF}},
                  {"size 600x400", "position 100,50", "show", "focus"}},
        // ...while the default frame uses the scale 0.5 itself.
        PlaceCase{"HalfScaleDefaultUsesScale",
                  World{entry(100, 33, 600, 400), std::vector{HALF}, std::optional{HALF},
                        std::optional{HALF}},
                  {"size 640x410", "position 400,295", "show", "focus"}},
        PlaceCase{"NoMonitorsListed",
                  World{entry(300, 200, 1800, 1200), std::vector<shell::Monitor>{},
                        std::optional{RETINA}, std::optional{RETINA}},
                  RETINA_DEFAULT},
        PlaceCase{"MonitorListFails",
                  World{entry(300, 200, 1800, 1200), shell::fail("no display"),
                        std::optional{RETINA}, std::optional{RETINA}},
                  RETINA_DEFAULT},
        PlaceCase{"NoCurrentUsesPrimary",
                  World{std::nullopt, std::vector{LEFT, RETINA}, std::optional<shell::Monitor>{},
                        std::optional{RETINA}},
                  RETINA_DEFAULT},
        PlaceCase{"CurrentFailsUsesPrimary",
                  World{std::nullopt, std::vector{LEFT, RETINA}, shell::fail("gone"),
                        std::optional{RETINA}},
                  RETINA_DEFAULT},
        PlaceCase{"CurrentBeatsPrimary",
                  World{std::nullopt, std::vector{LEFT, RETINA}, std::optional{LEFT},
                        std::optional{RETINA}},
                  {"size 1280x820", "position 320,130", "show", "focus"}},
        PlaceCase{"NeitherCurrentNorPrimary",
                  World{std::nullopt, std::vector{RETINA}, std::optional<shell::Monitor>{},
                        std::optional<shell::Monitor>{}},
                  {"show", "focus"}},
        PlaceCase{"BothQueriesFail",
                  World{std::nullopt, shell::fail("no display"), shell::fail("no display"),
                        shell::fail("no display")},
                  {"show", "focus"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
