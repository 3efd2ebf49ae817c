// A private session bus for one test, optionally with the mock
// notification server on it; DBUS_SESSION_BUS_ADDRESS points at it while
// the fixture lives.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bridge/glib_holders.h"

namespace bridge_test {

class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool ok() const { return connection_ != nullptr; }
  const std::string& address() const { return address_; }
  // The test's own connection to the bus.
  GDBusConnection* connection() const { return connection_; }

  // Starts the mock notification server and waits until it owns its name.
  bool start_notification_server();
  // The arguments ("av") of every call of one method the mock server
  // received, oldest first.
  std::vector<shell::glib::VariantPtr> method_calls(const char* method);
  // Asks the mock server to close a notification as its user would.
  void close_as_server(std::uint32_t id);

 private:
  pid_t daemon_pid_ = 0;
  pid_t mock_pid_ = 0;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
};

// String argument index of a recorded call's arguments.
std::string string_argument(GVariant* arguments, gsize index);

// Runs the default main context until done() or the time is up.
bool spin_until(const std::function<bool()>& done, int milliseconds = 5000);

}  // namespace bridge_test
