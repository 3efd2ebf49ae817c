// The deep-link plugin: addresses of the application's URL scheme that the
// system hands over, reported as the event "deep-link://new-url".
//
// Settings: {"desktop": {"schemes": ["veltodesk", ...]}}; any other shape
// fails the set-up. Only addresses of those schemes (compared without case)
// are kept and emitted, in their serialised form; without settings every
// address that parses as a URL is. The event's payload is a JSON array of
// the address texts, emitted on the UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugin.h"

namespace shell {

inline constexpr const char* DEEP_LINK_EVENT = "deep-link://new-url";

std::unique_ptr<Plugin> deep_link_plugin();

// The addresses last handed over (the launch addresses until the first
// delivery); none before any.
Result<std::optional<std::vector<std::string>>> current_deep_links(const AppHandle& app);

}  // namespace shell
