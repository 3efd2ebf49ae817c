// How soon a page whose web process has ended is loaded again. A page that
// brings its web process down on every load would otherwise be reloaded
// without pause for as long as the application runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace shell {

class ReloadThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // At most RELOAD_LIMIT reloads in any RELOAD_PERIOD.
  static constexpr std::size_t RELOAD_LIMIT = 3;
  static constexpr std::chrono::seconds RELOAD_PERIOD{60};

  // The web process ended at now. Returns how long to wait before loading
  // the page again: zero, or the time until the oldest of the last
  // RELOAD_LIMIT reloads is RELOAD_PERIOD old. The reload counts from the
  // moment it is due.
  Clock::duration on_process_lost(Clock::time_point now);

 private:
  // The reloads of the last RELOAD_PERIOD (or still due), oldest first.
  std::deque<Clock::time_point> reloads_;
};

}  // namespace shell
