/*
 * Turns show and close requests into asynchronous D-Bus calls and brings the replies and the
 * server's closed signals back as callbacks. Both methods post a closure to the bus worker; given
 * a connection, it starts the call with a heap-allocated PendingCall, and without one it passes
 * the error text straight to done. PendingCall::finish later collects the reply and runs the
 * wrapper that translates it for the caller. The closure posted by show reads the two name strings
 * through this, so the object must live until that closure has run.
 */
#include "desktop_notifications.h"

#include <memory>
#include <utility>

#include "bridge/glib_holders.h"

namespace shell::notification {

namespace {

using ClosedListener = std::function<void(std::uint32_t)>;

// The signal's type is checked first because g_variant_get requires the value to match its format
// string. The reason is unpacked to satisfy that format but is not passed on.
void on_notification_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
  guint32 id = 0;
  guint32 reason = 0;
  g_variant_get(parameters, "(uu)", &id, &reason);
  (*static_cast<ClosedListener*>(data))(id);
}

// Finishes one method call: the reply or the error goes to done, exactly
// once, on the worker.
template <class Done>
struct PendingCall {
  Done done;
  // Takes ownership of the call back from GLib, so it is freed on return. GLib gives either a
  // reply or an error, and both are released here too, so done may use the pointers only while it
  // runs.
  static void finish(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* raw_error = nullptr;
    glib::VariantPtr reply(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    glib::ErrorPtr error(raw_error);
    call->done(reply.get(), error.get());
  }
};

}  // namespace

DesktopNotifications::DesktopNotifications(std::string app_name, std::string desktop_entry,
                                           std::function<void(std::uint32_t)> on_closed)
    : app_name_(std::move(app_name)),
      desktop_entry_(std::move(desktop_entry)),
      bus_([on_closed = std::move(on_closed)](GDBusConnection* connection) {
        // The subscription outlives this lambda call, so it gets its own heap copy of the
        // callback, which GLib deletes through the destroy function when the subscription ends.
        guint id = g_dbus_connection_signal_subscribe(
            connection, NOTIFICATIONS_BUS_NAME, NOTIFICATIONS_INTERFACE, "NotificationClosed",
            NOTIFICATIONS_OBJECT_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_notification_closed,
            new ClosedListener(on_closed),
            [](gpointer data) { delete static_cast<ClosedListener*>(data); });
        return std::vector<guint>{id};
      }) {}

void DesktopNotifications::show(NotificationContent content, Shown done) {
  bus_.post([this, content = std::move(content), done = std::move(done)](
                GDBusConnection* connection, const std::string& error) mutable {
    if (connection == nullptr) {
      done(std::unexpected(error));
      return;
    }
    // An empty array has no element to take a type from, so both builders get their type up front.
    // g_variant_new below ends them and takes their contents.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // Lets the server show the application's name and icon from its
    // desktop file.
    if (!desktop_entry_.empty()) {
      g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                            g_variant_new_string(desktop_entry_.c_str()));
    }
    // A null reply is the failure test. On success the "(u)" format is sure to fit, because the
    // call below names that reply type and GDBus reports any other shape as an error.
    auto wrap = [done = std::move(done)](GVariant* reply, const GError* call_error) {
      if (reply == nullptr) {
        done(std::unexpected("could not show the notification: " + glib::error_text(call_error)));
        return;
      }
      guint32 id = 0;
      g_variant_get(reply, "(u)", &id);
      done(id);
    };
    using Call = PendingCall<decltype(wrap)>;
    // Here 0 asks for a new notification instead of replacing one, the empty string names no icon,
    // and the -1 inside the tuple leaves the expiry time to the server. The later -1 selects the
    // default timeout of the D-Bus call.
    g_dbus_connection_call(
        connection, NOTIFICATIONS_BUS_NAME, NOTIFICATIONS_OBJECT_PATH, NOTIFICATIONS_INTERFACE,
        "Notify",
        g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", content.title.c_str(),
                      content.body.c_str(), &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, Call::finish,
        new Call{std::move(wrap)});
  });
}

// Success means the server answered the call without an error; the reply's contents are not read.
// The closed signal is separate and arrives through on_closed.
void DesktopNotifications::close(std::uint32_t id, Closed done) {
  bus_.post([id, done = std::move(done)](GDBusConnection* connection,
                                         const std::string& error) mutable {
    if (connection == nullptr) {
      done(std::unexpected(error));
      return;
    }
    auto wrap = [done = std::move(done)](GVariant* reply, const GError* call_error) {
      if (reply == nullptr) {
        done(std::unexpected("could not remove the notification: " + glib::error_text(call_error)));
        return;
      }
      done({});
    };
    using Call = PendingCall<decltype(wrap)>;
    g_dbus_connection_call(connection, NOTIFICATIONS_BUS_NAME, NOTIFICATIONS_OBJECT_PATH,
                           NOTIFICATIONS_INTERFACE, "CloseNotification", g_variant_new("(u)", id),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, Call::finish,
                           new Call{std::move(wrap)});
  });
}

}  // namespace shell::notification
