#include "update_loop.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <vector>

namespace {

TEST(UpdateLoop, FirstJobAtOnceThenAFullPauseAfterEveryJob) {
  std::vector<std::string> log;
  int job = 0;
  velto_desk::UpdateLoopHooks hooks{
      [&]() -> std::optional<std::string> {
        ++job;
        log.push_back("job" + std::to_string(job));
        if (job == 2) return std::string("network unreachable");
        return std::nullopt;
      },
      [&](std::chrono::seconds pause) { log.push_back("sleep" + std::to_string(pause.count())); },
      [&](std::string_view line) { log.push_back(std::string(line)); },
  };
  velto_desk::run_update_loop(hooks, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"job1", "sleep21600", "job2",
                                           "[updater] 확인 실패: network unreachable", "sleep21600",
                                           "job3", "sleep21600"}));
}

TEST(UpdateLoop, SleepResumesAfterASignal) {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the sleep is really interrupted
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  pthread_t sleeper = pthread_self();
  std::thread interrupter([sleeper] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pthread_kill(sleeper, SIGUSR1);
  });
  auto start = std::chrono::steady_clock::now();
  velto_desk::sleep_full(std::chrono::seconds(1));
  auto slept = std::chrono::steady_clock::now() - start;
  interrupter.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_GE(slept, std::chrono::seconds(1));
}

}  // namespace
