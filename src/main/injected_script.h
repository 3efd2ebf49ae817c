// The page script injected into every page of window "main".
#pragma once

#include <string>

namespace velto_desk {

// The script text, with the development prefix when dev_variant() is set.
std::string injected_script_for_variant(bool dev);

}  // namespace velto_desk
