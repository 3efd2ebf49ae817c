/*
 * Checks two helpers behind the evaluation delay: the text parser, run over a table of accepted
 * and rejected values, and the sleep in seconds, which a signal must not cut short.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "eval_script.h"

namespace velto_desk {
namespace {

TEST(EvalDelay, OptionalPlusThenDigitsElseTheDefault) {
  struct Case {
    std::optional<std::string_view> value;
    std::uint64_t delay;
  };
  // 18446744073709551615 is the largest 64-bit value and is kept; one more overflows and gives the
  // default 8.
  const Case cases[] = {
      {std::nullopt, 8},
      {"0", 0},
      {"5", 5},
      {"+5", 5},
      {"007", 7},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", 8},
      {"1234567890123456789012345", 8},
      {"", 8},
      {"+", 8},
      {"++5", 8},
      {"-5", 8},
      {"-0", 8},
      {" 5", 8},
      {"5 ", 8},
      {"5s", 8},
      {"5.0", 8},
      {"0x10", 8},
      {"\xd9\xa3", 8},  // ARABIC-INDIC DIGIT THREE is not a decimal digit here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_eval_delay(c.value), c.delay) << '"' << c.value.value_or("<absent>") << '"';
  }
}

extern "C" void ignore_signal(int) {}

TEST(EvalDelay, AnInterruptedSleepGoesOnForTheRemainingTime) {
  // A handler without SA_RESTART makes the signal interrupt nanosleep.
  struct sigaction action = {};
  action.sa_handler = ignore_signal;
  struct sigaction previous = {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  std::atomic<bool> done = false;
  auto start = std::chrono::steady_clock::now();
  std::thread sleeper([&] {
    sleep_seconds(1);
    done = true;
  });
  // Up to five signals arrive 100 ms apart, inside the one-second sleep. A sleep that ended at the
  // first would last about 100 ms and fail the lower bound.
  for (int i = 0; i < 5 && !done; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(sleeper.native_handle(), SIGUSR1);
  }
  sleeper.join();
  auto slept = std::chrono::steady_clock::now() - start;
  // Restored only after the join, since SIGUSR1 under its default action would end the process.
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_GE(slept, std::chrono::seconds(1));
}

}  // namespace
}  // namespace velto_desk
