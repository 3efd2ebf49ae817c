#include "shell/process_end.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace shell {

namespace {

struct GuardCount {
  std::mutex mutex;
  std::condition_variable changed;
  int held = 0;
  bool ending = false;
};

// Never destroyed: guards may still be touched by threads while the process
// ends.
GuardCount& guards() {
  static auto* count = new GuardCount;
  return *count;
}

}  // namespace

ExitGuard::ExitGuard() {
  auto& count = guards();
  std::unique_lock lock(count.mutex);
  // A step started now could be cut short by _exit: it waits for the end
  // instead.
  count.changed.wait(lock, [&] { return !count.ending; });
  ++count.held;
}

ExitGuard::~ExitGuard() {
  auto& count = guards();
  {
    std::lock_guard lock(count.mutex);
    --count.held;
  }
  count.changed.notify_all();
}

void end_process(int exit_code) {
  auto& count = guards();
  {
    std::unique_lock lock(count.mutex);
    count.ending = true;
    count.changed.wait(lock, [&] { return count.held == 0; });
  }
  std::fflush(nullptr);
  _exit(exit_code);
}

}  // namespace shell
