/*
 * Publishes the launcher badge as a D-Bus signal. The URI and object path are derived once from
 * the identifier; each set_count then posts a task that builds the signal and emits it on the bus
 * worker's thread, where respond is also called.
 */
#include "bridge/launcher_badge.h"

#include "bridge/glib_holders.h"

namespace shell::bridge {

std::string launcher_app_uri(const std::string& identifier) {
  return "application://" + identifier + ".desktop";
}

std::string launcher_object_path(const std::string& identifier) {
  // Object-path elements allow only [A-Za-z0-9_]; an identifier's dots
  // separate elements and anything else becomes "_".
  std::string path = "/";
  for (char c : identifier) {
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    // Empty path elements are illegal, so a leading or repeated dot adds no second slash:
    // "my..app-1" gives "/my/app_1/launcher".
    if (c == '.') {
      if (path.back() != '/') path += '/';
    } else {
      path += plain ? c : '_';
    }
  }
  if (path.back() != '/') path += '/';
  return path + "launcher";
}

LauncherBadge::LauncherBadge(std::string identifier)
    : app_uri_(launcher_app_uri(identifier)), object_path_(launcher_object_path(identifier)) {}

void LauncherBadge::set_count(std::optional<std::int64_t> count, Responder respond) {
  // The task reads the strings through this; bus_ is declared after them, so it shuts down first,
  // while they still exist.
  bus_.post([this, count, respond = std::move(respond)](GDBusConnection* connection,
                                                        const std::string& error) {
    if (connection == nullptr) {
      respond(std::unexpected(error));
      return;
    }
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    g_variant_builder_add(&properties, "{sv}", "count-visible",
                          g_variant_new_boolean(count.has_value() && *count != 0));
    GError* raw_error = nullptr;
    // The null destination makes this a broadcast; g_variant_new consumes the builder, and
    // emitting takes the floating result, so neither is freed here.
    gboolean sent = g_dbus_connection_emit_signal(
        connection, nullptr, object_path_.c_str(), LAUNCHER_ENTRY_INTERFACE, LAUNCHER_ENTRY_SIGNAL,
        g_variant_new("(sa{sv})", app_uri_.c_str(), &properties), &raw_error);
    glib::ErrorPtr emit_error(raw_error);
    if (!sent) {
      respond(std::unexpected("could not set the badge: " + glib::error_text(emit_error.get())));
      return;
    }
    respond(nlohmann::json(nullptr));
  });
}

}  // namespace shell::bridge
