// The end of the process: the exit code, output flushed, no static
// destructors, and guarded steps finished first. Each case runs in a child
// process of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "shell/process_end.h"

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

struct LoudOnDestruction {
  ~LoudOnDestruction() { std::fputs("static destructor ran\n", stderr); }
};

TEST(ProcessEnd, EndsWithTheCodeAndBufferedOutputButNoStaticDestructor) {
  for (int code : {0, 1, 42}) {
    EXPECT_EXIT(
        {
          static LoudOnDestruction loud;
          (void)loud;
          std::atexit([] { std::fputs("atexit handler ran\n", stderr); });
          // Fully buffered: only a flush gets it out before _exit.
          static char buffer[BUFSIZ];
          std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
          std::fputs("written before the end", stderr);
          shell::end_process(code);
        },
        ExitedWithCode(code),
        ::testing::AllOf(HasSubstr("written before the end"),
                         Not(HasSubstr("static destructor ran")),
                         Not(HasSubstr("atexit handler ran"))))
        << code;
  }
}

TEST(ProcessEnd, WaitsForAGuardedStepToFinish) {
  EXPECT_EXIT(
      {
        std::atomic<bool> held{false};
        std::thread step([&] {
          shell::ExitGuard guard;
          held = true;
          // Slow enough that an end that did not wait would cut the step.
          for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::fprintf(stderr, "part %d\n", i);
          }
          std::fputs("step finished\n", stderr);
        });
        while (!held) std::this_thread::yield();
        shell::end_process(3);
      },
      ExitedWithCode(3), HasSubstr("step finished"));
}

TEST(ProcessEnd, GuardsReleasedBeforeTheEndDoNotHoldItUp) {
  EXPECT_EXIT(
      {
        {
          shell::ExitGuard outer;
          shell::ExitGuard inner;
        }
        std::thread([] { shell::ExitGuard on_another_thread; }).join();
        shell::end_process(5);
      },
      ExitedWithCode(5), "");
}

}  // namespace
