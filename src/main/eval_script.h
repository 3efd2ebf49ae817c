// The developer script hook: VELTO_DESK_EVAL_JS is evaluated in window
// "main" after VELTO_DESK_EVAL_DELAY seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace velto_desk {

inline constexpr std::uint64_t DEFAULT_EVAL_DELAY = 8;

// An optional single "+" and one or more decimal digits that fit 64 bits;
// anything else (absent included) gives DEFAULT_EVAL_DELAY.
std::uint64_t parse_eval_delay(std::optional<std::string_view> value);

// Sleeps the whole time, resuming after interruptions.
void sleep_seconds(std::uint64_t seconds);

// The developer script thread's body.
void eval_script_after_delay(const shell::WindowHandle& window, std::string script);

}  // namespace velto_desk
