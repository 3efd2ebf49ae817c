/*
 * Starts a throwaway D-Bus daemon and points the process's session address at it, so that the code
 * under test and the test meet on the same bus. The constructor reads the daemon's address and
 * process id and opens a connection of its own, which the later calls share. The mock notification
 * server is a child process started on request; what it recorded is read back over that
 * connection. The destructor undoes this in reverse: server, connection, daemon, then the address.
 * spin_until runs the default main context, without which signals subscribed to there are not
 * delivered.
 */
#include "session_bus_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "plugins/notification/desktop_notifications.h"

// POSIX leaves this declaration to the program. Handing it to posix_spawn is what gives the mock
// server the session address set by the constructor.
extern char** environ;

namespace bridge_test {

namespace {

// Reads up to a newline or the end of the stream. A daemon that printed nothing yields an empty
// string, which the constructor takes as failure. c is an int so that EOF differs from every byte
// value.
std::string read_line(FILE* stream) {
  std::string line;
  for (int c = std::fgetc(stream); c != EOF && c != '\n'; c = std::fgetc(stream)) {
    line.push_back(static_cast<char>(c));
  }
  return line;
}

// Asks the bus daemon who owns the name instead of calling the service itself, which could make
// the bus try to start one. An error or a timeout counts as not up yet.
bool server_is_up(GDBusConnection* connection) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", shell::notification::NOTIFICATIONS_BUS_NAME),
      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace

// Each early return leaves connection_ null, and that is what ok() reports.
PrivateSessionBus::PrivateSessionBus() {
  // With --fork the started process exits once the daemon runs in the background, so pclose
  // returns while the bus lives on.
  FILE* daemon =
      popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
  if (daemon == nullptr) return;
  address_ = read_line(daemon);
  std::string pid = read_line(daemon);
  pclose(daemon);
  if (address_.empty() || pid.empty()) return;
  daemon_pid_ = static_cast<pid_t>(std::stol(pid));
  // Must precede start_notification_server and the making of any application, since both find the
  // bus through this variable.
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  // A connection of its own and not GLib's shared one, which could still belong to an earlier
  // test's bus. The message-bus flag makes it register with the daemon, which it needs before it
  // can call others.
  connection_ = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

PrivateSessionBus::~PrivateSessionBus() {
  if (mock_pid_ > 0) {
    kill(mock_pid_, SIGTERM);
    // The mock is a direct child and has to be reaped. The daemon forked itself away, so further
    // down it is only signalled.
    waitpid(mock_pid_, nullptr, 0);
  }
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (daemon_pid_ > 0) kill(daemon_pid_, SIGTERM);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

bool PrivateSessionBus::start_notification_server() {
  if (!ok()) return false;
  // The system interpreter has the mock library; others on PATH may not.
  const char* argv[] = {"/usr/bin/python3",    "-m",   "dbusmock", "--template",
                        "notification_daemon", nullptr};
  if (posix_spawn(&mock_pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    // After a failed spawn the id is unspecified; zero keeps the destructor from signalling some
    // other process.
    mock_pid_ = 0;
    return false;
  }
  // The interpreter takes a while to load, so the name is polled every 20 ms for up to 20 s. On a
  // timeout mock_pid_ stays set and the destructor still ends the process.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (server_is_up(connection_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<shell::glib::VariantPtr> PrivateSessionBus::method_calls(const char* method) {
  std::vector<shell::glib::VariantPtr> calls;
  shell::glib::VariantPtr reply(g_dbus_connection_call_sync(
      connection_, shell::notification::NOTIFICATIONS_BUS_NAME,
      shell::notification::NOTIFICATIONS_OBJECT_PATH, "org.freedesktop.DBus.Mock", "GetMethodCalls",
      g_variant_new("(s)", method), G_VARIANT_TYPE("(a(tav))"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr));
  // A failed query gives an empty list, the same as no recorded calls.
  if (!reply) return calls;
  shell::glib::VariantPtr list(g_variant_get_child_value(reply.get(), 0));
  for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
    shell::glib::VariantPtr call(g_variant_get_child_value(list.get(), i));
    // Each entry is a timestamp followed by the argument list; child 1 is the list.
    calls.emplace_back(g_variant_get_child_value(call.get(), 1));
  }
  return calls;
}

// Goes through the server's ordinary close method, so the mock also records it and it appears in
// method_calls("CloseNotification").
void PrivateSessionBus::close_as_server(std::uint32_t id) {
  shell::glib::VariantPtr reply(g_dbus_connection_call_sync(
      connection_, shell::notification::NOTIFICATIONS_BUS_NAME,
      shell::notification::NOTIFICATIONS_OBJECT_PATH, shell::notification::NOTIFICATIONS_INTERFACE,
      "CloseNotification", g_variant_new("(i)", static_cast<gint32>(id)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
}

bool spin_until(const std::function<bool()>& done, int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The condition is tested before the clock, so one that already holds succeeds whatever the time
  // limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Handles everything that is ready without blocking, so the deadline is looked at again even
    // when no event ever comes.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The text of string argument index of one recorded call ("av").
std::string string_argument(GVariant* arguments, gsize index) {
  shell::glib::VariantPtr boxed(g_variant_get_child_value(arguments, index));
  shell::glib::VariantPtr value(g_variant_get_variant(boxed.get()));
  // Reading another type as a string would give null; the marker text makes the caller's
  // comparison fail legibly instead.
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return "<not a string>";
  return g_variant_get_string(value.get(), nullptr);
}

}  // namespace bridge_test
