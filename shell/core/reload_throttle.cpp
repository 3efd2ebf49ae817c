/*
 * Spaces out page reloads by recording when each one falls due.
 */
#include "core/reload_throttle.h"

namespace shell {

ReloadThrottle::Clock::duration ReloadThrottle::on_process_lost(Clock::time_point now) {
  while (!reloads_.empty() && reloads_.front() + RELOAD_PERIOD <= now) reloads_.pop_front();
  // With reloads at 0, 10 and 20 s, a loss at 30 s is due at 60 s: wait 30 s.
  Clock::time_point due = now;
  if (reloads_.size() >= RELOAD_LIMIT) {
    due = reloads_.front() + RELOAD_PERIOD;
    reloads_.pop_front();
  }
  reloads_.push_back(due);
  return due - now;
}

}  // namespace shell
