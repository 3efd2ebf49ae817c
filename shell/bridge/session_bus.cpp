#include "bridge/session_bus.h"

namespace shell::bridge {

SessionBus::SessionBus(OnConnect on_connect)
    : on_connect_(std::move(on_connect)),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)) {
  worker_ = std::thread([this] { run(); });
}

SessionBus::~SessionBus() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Quitting through the worker's own context lets every task posted
  // before this point run first.
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<SessionBus*>(data);
        self->drain();
        g_main_loop_quit(self->loop_);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
  worker_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void SessionBus::post(Task task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
    wake = !wake_pending_;
    wake_pending_ = true;
  }
  if (!wake) return;
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        static_cast<SessionBus*>(data)->drain();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
}

void SessionBus::run() {
  g_main_context_push_thread_default(context_);
  g_main_loop_run(loop_);
  drop_connection();
  // Let replies, destroy notifications and anything the close scheduled
  // finish on this context before it goes away.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
}

void SessionBus::drain() {
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        wake_pending_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    std::string error;
    GDBusConnection* connection = ensure_connection(error);
    task(connection, error);
  }
}

GDBusConnection* SessionBus::ensure_connection(std::string& error) {
  if (connection_ && !g_dbus_connection_is_closed(connection_.get())) return connection_.get();
  drop_connection();
  GError* raw_error = nullptr;
  glib::CharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  glib::ErrorPtr address_error(raw_error);
  if (!address) {
    error = "session bus unavailable: " + glib::error_text(address_error.get());
    return nullptr;
  }
  raw_error = nullptr;
  connection_.reset(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error));
  glib::ErrorPtr connect_error(raw_error);
  if (!connection_) {
    error = "session bus unavailable: " + glib::error_text(connect_error.get());
    return nullptr;
  }
  // A lost bus must not end the application.
  g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
  if (on_connect_) subscriptions_ = on_connect_(connection_.get());
  return connection_.get();
}

void SessionBus::drop_connection() {
  if (!connection_) return;
  for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_.get(), id);
  subscriptions_.clear();
  if (!g_dbus_connection_is_closed(connection_.get())) {
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }
  connection_.reset();
}

}  // namespace shell::bridge
