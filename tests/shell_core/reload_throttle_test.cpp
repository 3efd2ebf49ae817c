// The pause before a page whose web process ended is loaded again.
#include <gtest/gtest.h>

#include <vector>

#include "core/reload_throttle.h"

namespace {

using shell::ReloadThrottle;
using std::chrono::milliseconds;
using std::chrono::seconds;

const ReloadThrottle::Clock::time_point START{std::chrono::hours(1000)};

struct LossCase {
  const char* name;
  std::vector<milliseconds> losses;  // since START, in order
  std::vector<milliseconds> delays;  // the pause given for each
};

void PrintTo(const LossCase& c, std::ostream* out) { *out << c.name; }

class ReloadThrottleTest : public testing::TestWithParam<LossCase> {};

TEST_P(ReloadThrottleTest, GivesEachLossItsPause) {
  const auto& c = GetParam();
  ReloadThrottle throttle;
  std::vector<milliseconds> delays;
  for (auto loss : c.losses) {
    delays.push_back(
        std::chrono::duration_cast<milliseconds>(throttle.on_process_lost(START + loss)));
  }
  EXPECT_EQ(delays, c.delays);
}

INSTANTIATE_TEST_SUITE_P(
    Losses, ReloadThrottleTest,
    testing::Values(LossCase{"ThreeAtOnceThenTheFourthWaitsForTheMinute",
                             {seconds(0), seconds(1), seconds(2), seconds(10)},
                             {seconds(0), seconds(0), seconds(0), seconds(50)}},
                    LossCase{"LossesAMinuteApartNeverWait",
                             {seconds(0), seconds(60), seconds(120), seconds(180), seconds(240)},
                             {seconds(0), seconds(0), seconds(0), seconds(0), seconds(0)}},
                    // The minute slides: the first loss is out of it at 60 s, the
                    // second at 90 s.
                    LossCase{"TheMinuteSlides",
                             {seconds(0), seconds(30), seconds(50), seconds(70), seconds(75)},
                             {seconds(0), seconds(0), seconds(0), seconds(0), seconds(15)}},
                    // A reload put off counts from when it is due: after it at 60 s the
                    // reloads at 1 s and 2 s leave the minute first.
                    LossCase{"AReloadPutOffCountsFromWhenItIsDue",
                             {seconds(0), seconds(1), seconds(2), seconds(10), seconds(61),
                              seconds(62), seconds(63)},
                             {seconds(0), seconds(0), seconds(0), seconds(50), seconds(0),
                              seconds(0), seconds(57)}},
                    LossCase{"FourAtOnceTheLastAfterAWholeMinute",
                             {seconds(0), seconds(0), seconds(0), seconds(0)},
                             {seconds(0), seconds(0), seconds(0), seconds(60)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A page that ends its web process on every load, 300 ms after the load:
// never more than three reloads in any minute, and never a pause so short
// that the reloads run back to back.
TEST(ReloadThrottle, APageThatEndsItsProcessOnEveryLoadGetsThreeReloadsAMinute) {
  ReloadThrottle throttle;
  std::vector<ReloadThrottle::Clock::time_point> reloads;
  auto now = START;
  for (int i = 0; i < 40; ++i) {
    auto delay = throttle.on_process_lost(now);
    EXPECT_LE(delay, ReloadThrottle::RELOAD_PERIOD);
    reloads.push_back(now + delay);
    now = reloads.back() + milliseconds(300);
  }
  for (std::size_t first = 0; first < reloads.size(); ++first) {
    std::size_t in_minute = 0;
    for (std::size_t later = first; later < reloads.size(); ++later) {
      if (reloads[later] < reloads[first] + ReloadThrottle::RELOAD_PERIOD) ++in_minute;
    }
    EXPECT_LE(in_minute, ReloadThrottle::RELOAD_LIMIT) << "from reload " << first;
  }
  // Forty reloads three a minute: thirteen minutes and more.
  EXPECT_GE(reloads.back() - reloads.front(), std::chrono::minutes(13));
}

}  // namespace
