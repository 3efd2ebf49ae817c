/*
 * Evaluates a script in a window after a configurable wait. The wait blocks the calling thread, so
 * the work belongs on a thread of its own; the evaluation's result is ignored.
 */
#include "eval_script.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "shell/platform.h"

namespace velto_desk {

std::uint64_t parse_eval_delay(std::optional<std::string_view> value) {
  if (!value) return DEFAULT_EVAL_DELAY;
  std::string_view digits = *value;
  // Only one sign is removed: "+5" gives 5, but "++5" fails the digit check and gives 8.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return DEFAULT_EVAL_DELAY;
  for (char c : digits) {
    if (c < '0' || c > '9') return DEFAULT_EVAL_DELAY;
  }
  std::uint64_t delay = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), delay);
  // A number past 64 bits reports an error here and gives the default instead of wrapping.
  if (error != std::errc() || end != digits.data() + digits.size()) return DEFAULT_EVAL_DELAY;
  return delay;
}

void sleep_seconds(std::uint64_t seconds) {
  // time_t cannot hold every 64-bit count, so long delays sleep in pieces.
  constexpr std::uint64_t PIECE = 1u << 30;
  while (seconds > 0) {
    // For 3000000000 seconds the pieces are 1073741824 twice, then 852516352.
    std::uint64_t piece = std::min(seconds, PIECE);
    timespec remaining{static_cast<time_t>(piece), 0};
    // On a signal nanosleep writes back the unslept time, so the retry continues the wait instead
    // of restarting it.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
    seconds -= piece;
  }
}

void eval_script_after_delay(const shell::WindowHandle& window, std::string script) {
  auto delay = parse_eval_delay(shell::read_env_utf8("VELTO_DESK_EVAL_DELAY"));
  sleep_seconds(delay);
  (void)window.evaluate_script(std::move(script));
}

}  // namespace velto_desk
