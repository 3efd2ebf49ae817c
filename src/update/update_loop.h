// The updater thread: one update job at once, then one six hours after the
// end of each job, with no early retry.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace velto_desk {

inline constexpr std::chrono::seconds UPDATE_CHECK_INTERVAL{21600};

struct UpdateLoopHooks {
  // One job: nothing, or the failure's display text.
  std::function<std::optional<std::string>()> job;
  std::function<void(std::chrono::seconds)> sleep;
  std::function<void(std::string_view)> print;
};

// Runs jobs and pauses; max_jobs bounds the loop for tests (none: forever).
void run_update_loop(const UpdateLoopHooks& hooks, std::optional<std::size_t> max_jobs);

// Sleeps the whole duration, resuming after interruptions.
void sleep_full(std::chrono::seconds duration);

[[noreturn]] void update_check_loop(const shell::AppHandle& app);

}  // namespace velto_desk
