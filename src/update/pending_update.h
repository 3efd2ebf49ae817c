// The one downloaded and verified update that waits to be installed.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "update_description.h"

namespace velto_desk {

struct DownloadedUpdate {
  Update update;
  std::vector<std::uint8_t> package;
};

// Managed state. The lock is held only for a test, a store, a take, a
// put-back or a copy of the version.
struct PendingUpdate {
  std::mutex mutex;
  std::optional<DownloadedUpdate> slot;
};

}  // namespace velto_desk
