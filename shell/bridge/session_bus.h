// A private connection to the session bus served by one worker thread with
// its own GLib main context, so D-Bus traffic never blocks the UI thread and
// replies and signals arrive on a thread that owns them.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shell::bridge {

class SessionBus {
 public:
  // Runs on the worker with a live connection, or with nullptr and the
  // reason the bus could not be reached.
  using Task = std::function<void(GDBusConnection* connection, const std::string& error)>;
  // Runs on the worker after each new connection; returns the signal
  // subscriptions made on it, which are dropped with the connection.
  using OnConnect = std::function<std::vector<guint>(GDBusConnection* connection)>;

  explicit SessionBus(OnConnect on_connect = nullptr);
  // Runs the tasks already posted, then drops the subscriptions, closes the
  // connection and joins the worker. Destroyed from one of its own tasks,
  // it drops the tasks still waiting and lets the worker finish alone.
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Any thread. Tasks run in the order they were posted. A task posted
  // while the bus shuts down is dropped without running.
  void post(Task task);

  struct Worker;

 private:
  // Shared with the worker thread, which may outlive this object.
  std::shared_ptr<Worker> worker_;
};

}  // namespace shell::bridge
