#include "install_pending_update.h"

namespace velto_desk {

// Placeholder until the update cycle lands: no update can be waiting yet.
void install_pending_update(const shell::AppHandle&, std::string) {}

}  // namespace velto_desk
