#include "announce.h"

namespace velto_desk {

// Placeholders until the announcement lands.
void announce_pending_update(const shell::AppHandle&) {}
void on_main_page_loaded(const shell::AppHandle&, const shell::WindowHandle&,
                         const shell::PageLoadEvent&) {}

}  // namespace velto_desk
