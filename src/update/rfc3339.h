// RFC 3339 date-times ("2026-01-31T12:00:00Z", "...+09:00", fractions).
#pragma once

#include <string_view>

#include "shell/error.h"

namespace velto_desk {

// Success when text is an RFC 3339 date-time; else the reason.
shell::Status check_rfc3339(std::string_view text);

}  // namespace velto_desk
