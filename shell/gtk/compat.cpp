/*
 * Covers library differences in two ways: the script call is chosen when compiling, while the bus
 * name is given up through a blocking D-Bus call at run time.
 */
#include "gtk/compat.h"

namespace shell::gtk::compat {

void evaluate_javascript(WebKitWebView* view, const std::string& script) {
#if WEBKIT_CHECK_VERSION(2, 40, 0)
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
#else
  // Takes no length, so a script ends at its first NUL byte here, unlike in the branch above.
  webkit_web_view_run_javascript(view, script.c_str(), nullptr, nullptr, nullptr);
#endif
}

void release_bus_name(GApplication* application) {
  const char* name = g_application_get_application_id(application);
  // Without an application id there is no name to release.
  if (name == nullptr) return;
  // The shared session connection, which GApplication registered on.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  // The reply is null when the call failed; the failure is dropped and the caller is not told.
  if (reply != nullptr) g_variant_unref(reply);
  g_object_unref(bus);
}

}  // namespace shell::gtk::compat
