// Differences between library versions, each in its own function with the
// reason it exists and when it can go.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

namespace shell::gtk::compat {

// WebKitGTK 2.40 replaced webkit_web_view_run_javascript() with
// webkit_web_view_evaluate_javascript(). Runs script in the page's main
// world and drops the result. Can go when 2.40 is the oldest supported
// WebKitGTK.
void evaluate_javascript(WebKitWebView* view, const std::string& script);

// GApplication gives up its bus name only when the object is finalized, and
// our windows keep it alive after g_application_run() has returned; a
// process started at that point would hand itself over to us instead of
// starting. Releases the name now, waiting for the bus to confirm. Can go if
// GApplication ever releases the name when it shuts down.
void release_bus_name(GApplication* application);

}  // namespace shell::gtk::compat
