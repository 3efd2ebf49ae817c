// The number on the application's launcher icon. Linux docks and panels
// read it from the launcher-entry signal on the session bus, addressed to
// the application's desktop file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/session_bus.h"
#include "shell/plugin.h"

namespace shell::bridge {

inline constexpr const char* LAUNCHER_ENTRY_INTERFACE = "com.canonical.Unity.LauncherEntry";
inline constexpr const char* LAUNCHER_ENTRY_SIGNAL = "Update";

// "application://<identifier>.desktop"
std::string launcher_app_uri(const std::string& identifier);
// The object path the signal is sent from, made from the identifier:
// "com.velto.desk" gives "/com/velto/desk/launcher".
std::string launcher_object_path(const std::string& identifier);

class LauncherBadge {
 public:
  explicit LauncherBadge(std::string identifier);
  // Shows count on the launcher icon; nullopt or 0 removes the badge.
  // respond is called once the signal is queued on the bus, or with the
  // reason it could not be sent.
  void set_count(std::optional<std::int64_t> count, Responder respond);

 private:
  std::string app_uri_;
  std::string object_path_;
  SessionBus bus_;
};

}  // namespace shell::bridge
