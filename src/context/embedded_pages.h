// The embedded local content: one page, "/index.html".
#pragma once

#include <memory>

#include "shell/context.h"

namespace velto_desk {

std::shared_ptr<const shell::PageProvider> embedded_pages();

}  // namespace velto_desk
