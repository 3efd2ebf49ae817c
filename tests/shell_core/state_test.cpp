/*
 * Checks the registry that keeps one shared object per type, and the helpers that run a function
 * on a thread and join it. The two meet in the aborting lookup, which needs a thread of its own
 * because a failed lookup ends the thread it runs on.
 */
#include <gtest/gtest.h>

#include "shell/state.h"
#include "shell/thread.h"

namespace state_test {

struct Counter {
  int value = 0;
};

TEST(StateRegistry, KeepsTheFirstRegistrationOfAType) {
  shell::StateRegistry registry;
  EXPECT_TRUE(registry.register_state(std::make_shared<Counter>(Counter{1})));
  EXPECT_FALSE(registry.register_state(std::make_shared<Counter>(Counter{2})));
  EXPECT_EQ(registry.state<Counter>()->value, 1);
}

TEST(StateRegistry, ReportingLookupGivesNothingForAMissingType) {
  shell::StateRegistry registry;
  EXPECT_EQ(registry.try_state<Counter>(), nullptr);
}

TEST(StateRegistry, AbortingLookupEndsOnlyTheCallingThread) {
  shell::StateRegistry registry;
  // Capturing has to start before the thread does, since the report is written while the lookup
  // fails.
  testing::internal::CaptureStderr();
  auto completed = shell::run_on_thread_and_join_raw("lookup", 1 << 20,
                                                     [&] { (void)registry.state<Counter>(); });
  std::string report = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(completed.has_value());
  // The outer result says that the thread was run and joined, the inner false that its function
  // did not finish.
  EXPECT_FALSE(*completed);
  EXPECT_NE(report.find("state() called before manage() for state_test::Counter"),
            std::string::npos)
      << report;
}

TEST(Threads, JoinedThreadReturnsItsValue) {
  auto result = shell::run_on_thread_and_join<int>("value", 8 << 20, [] { return 42; });
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(**result, 42);
}

}  // namespace state_test
