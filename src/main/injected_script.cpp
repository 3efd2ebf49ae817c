/*
 * Builds the page script from embedded bytes, placing the development flag first so the script can
 * already read it.
 */
#include "injected_script.h"

#include "injected_script_js.h"

namespace velto_desk {

std::string injected_script_for_variant(bool dev) {
  std::string script(reinterpret_cast<const char*>(velto_embedded::injected_script_js),
                     velto_embedded::injected_script_js_size);
  if (dev) script.insert(0, "window.__veltoAppVariant='dev';");
  return script;
}

}  // namespace velto_desk
