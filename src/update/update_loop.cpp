#include "update_loop.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "shell/platform.h"
#include "update_job.h"

namespace velto_desk {

void run_update_loop(const UpdateLoopHooks& hooks, std::optional<std::size_t> max_jobs) {
  for (std::size_t jobs = 0; !max_jobs || jobs < *max_jobs; ++jobs) {
    if (auto error = hooks.job()) hooks.print("[updater] 확인 실패: " + *error);
    hooks.sleep(UPDATE_CHECK_INTERVAL);
  }
}

void sleep_full(std::chrono::seconds duration) {
  timespec remaining{static_cast<std::time_t>(duration.count()), 0};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void update_check_loop(const shell::AppHandle& app) {
  // The job blocks this thread for its network work; nothing else shares it.
  run_update_loop(UpdateLoopHooks{
                      [app] { return check_and_download_update(app); },
                      sleep_full,
                      [](std::string_view line) { shell::print_diagnostic(line); },
                  },
                  std::nullopt);
  std::abort();  // the loop above never ends
}

}  // namespace velto_desk
