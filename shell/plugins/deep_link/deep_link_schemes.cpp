/*
 * Checks the settings from the outside in and gives up at the first mismatch, always with the same
 * error text.
 */
#include "plugins/deep_link/deep_link_schemes.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace shell {

Result<std::optional<std::vector<std::string>>> read_deep_link_schemes(
    const nlohmann::json* settings) {
  if (settings == nullptr || settings->is_null()) return std::nullopt;
  const char* shape = "deep-link settings must be {\"desktop\": {\"schemes\": [text, ...]}}";
  if (!settings->is_object()) return fail(shape);
  auto desktop = settings->find("desktop");
  if (desktop == settings->end() || !desktop->is_object()) return fail(shape);
  auto schemes = desktop->find("schemes");
  if (schemes == desktop->end() || !schemes->is_array()) return fail(shape);
  std::vector<std::string> result;
  for (const auto& scheme : *schemes) {
    // One entry that is empty or not text rejects the whole list, not just itself.
    if (!scheme.is_string() || scheme.get_ref<const std::string&>().empty()) return fail(shape);
    std::string lower = scheme.get<std::string>();
    // Taking unsigned char keeps bytes above 127 from reaching std::tolower as negative values,
    // which is undefined behaviour. "VeltoDesk" becomes "veltodesk".
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    result.push_back(std::move(lower));
  }
  return std::optional(std::move(result));
}

}  // namespace shell
