#include "access_control_table.h"

namespace velto_desk {

// Placeholder until the table lands: grants nothing.
shell::Result<std::shared_ptr<const shell::AccessControlTable>> build_access_control_table() {
  return std::make_shared<const shell::AccessControlTable>();
}

}  // namespace velto_desk
