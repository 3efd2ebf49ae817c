/*
 * Builds the list of page scripts, in the order they must run, from JavaScript embedded in the
 * binary as byte arrays.
 */
#include <string>

#include "bridge/bridge.h"
#include "bridge_drag_region_js.h"
#include "bridge_invoke_js.h"

namespace shell::bridge {

namespace {

// Takes the size explicitly, so the array needs no terminating NUL; the result is an independent
// copy.
std::string embedded_text(const unsigned char* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace

std::vector<PageScript> shell_page_scripts() {
  // The entry point first: the drag-region handler calls through it.
  return {
      PageScript{
          embedded_text(velto_embedded::bridge_invoke_js, velto_embedded::bridge_invoke_js_size),
          ScriptFrames::AllFrames},
      PageScript{embedded_text(velto_embedded::bridge_drag_region_js,
                               velto_embedded::bridge_drag_region_js_size),
                 ScriptFrames::AllFrames},
  };
}

}  // namespace shell::bridge
