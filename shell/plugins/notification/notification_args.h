// Arguments of the notification commands, read from a call's args.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop_notifications.h"
#include "shell/error.h"

namespace shell::notification {

inline constexpr const char* SCHEDULE_UNSUPPORTED_TEXT =
    "scheduled notifications are not supported on this desktop";

// {"title": text, "body": text or null, "schedule": absent or null}.
Result<NotificationContent> read_notification(const nlohmann::json& options);
// {"notifications": [options, ...]}
Result<std::vector<NotificationContent>> read_batch(const nlohmann::json& args);
// {"notifications": [id or {"id": id}, ...]}
Result<std::vector<std::uint32_t>> read_notification_ids(const nlohmann::json& args);
// A required text member.
Result<std::string> read_text(const nlohmann::json& args, const char* name);

}  // namespace shell::notification
