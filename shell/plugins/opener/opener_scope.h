// The opener's URL scope: which addresses a page may hand to the desktop.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell::opener {

// Each scope value is an object whose "url" member is a glob over the whole
// URL text ("*" matches "/" too; case-sensitive). A deny value that matches
// refuses; otherwise one matching allow value admits. No allow value names a
// program, so a call that names one is never admitted.
bool url_in_scope(std::string_view url, const std::optional<std::string>& with,
                  const std::vector<nlohmann::json>& allow,
                  const std::vector<nlohmann::json>& deny);

}  // namespace shell::opener
