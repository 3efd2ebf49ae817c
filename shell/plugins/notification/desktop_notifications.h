// The desktop's notification server (org.freedesktop.Notifications on the
// session bus), reached from the shell's bus worker.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "bridge/session_bus.h"

namespace shell::notification {

inline constexpr const char* NOTIFICATIONS_BUS_NAME = "org.freedesktop.Notifications";
inline constexpr const char* NOTIFICATIONS_OBJECT_PATH = "/org/freedesktop/Notifications";
inline constexpr const char* NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications";

struct NotificationContent {
  std::string title;
  std::string body;
};

class DesktopNotifications {
 public:
  using Shown = std::function<void(std::expected<std::uint32_t, std::string> id)>;
  using Closed = std::function<void(std::expected<void, std::string> result)>;

  // on_closed runs on the bus worker with the id of every notification the
  // server reports closed (expired, dismissed or closed by us).
  DesktopNotifications(std::string app_name, std::string desktop_entry,
                       std::function<void(std::uint32_t id)> on_closed);

  // done runs once on the bus worker with the server's id or the reason.
  void show(NotificationContent content, Shown done);
  void close(std::uint32_t id, Closed done);

 private:
  std::string app_name_;
  std::string desktop_entry_;
  bridge::SessionBus bus_;
};

}  // namespace shell::notification
