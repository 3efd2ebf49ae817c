// The schemes the deep-link plugin's settings declare. The plugin filters
// the addresses it hands on with them; the restart drops the addresses of
// these schemes from the new instance's arguments. Both read them here, so
// they never disagree on which addresses are deep links.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/error.h"

namespace shell {

// {"desktop": {"schemes": ["veltodesk", ...]}}, in lower case; none without
// settings; an error naming the expected shape for anything else.
Result<std::optional<std::vector<std::string>>> read_deep_link_schemes(
    const nlohmann::json* settings);

}  // namespace shell
