// Semantic versions (semver.org 2.0.0): parsing, printing and precedence.
#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "shell/context.h"
#include "shell/error.h"

namespace velto_desk {

// MAJOR.MINOR.PATCH, then an optional "-" pre-release and an optional "+"
// build part. No leading "v", no surrounding spaces.
shell::Result<shell::SemVer> parse_semver(std::string_view text);

std::string format_semver(const shell::SemVer& version);

// Precedence: numbers, then pre-release (a version without one ranks
// higher; identifiers compared as semver.org orders them). Build metadata
// decides only between versions that are otherwise equal, so the order is
// total and agrees with ==.
std::strong_ordering compare_semver(const shell::SemVer& a, const shell::SemVer& b);

}  // namespace velto_desk
