#include "update_loop.h"

#include <chrono>
#include <thread>

namespace velto_desk {

// Placeholder until the update cycle lands: the thread only waits.
void update_check_loop(const shell::AppHandle&) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(6));
}

}  // namespace velto_desk
