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

// When and how GApplication gives up its bus name differs between GLib
// releases: at the end of g_application_run() without waiting for the bus
// (2.74), or only when the object is finalized (older ones), which our
// windows delay. A new process started meanwhile would hand itself over to
// us instead of starting. A ReleaseName call on the same connection is
// answered only after the bus has handled everything sent before it, so the
// name is free when this returns, whichever way GLib went. Can go when GLib
// releases the name synchronously at the end of g_application_run().
void release_bus_name(GApplication* application);

}  // namespace shell::gtk::compat
