// A private connection to the session bus served by one worker thread with
// its own GLib main context, so D-Bus traffic never blocks the UI thread and
// replies and signals arrive on a thread that owns them.
#pragma once

#include <gio/gio.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/glib_holders.h"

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
  // connection and joins the worker.
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Any thread. Tasks run in the order they were posted. A task posted
  // while the bus shuts down is dropped without running.
  void post(Task task);

 private:
  void run();
  void drain();
  GDBusConnection* ensure_connection(std::string& error);
  void drop_connection();

  OnConnect on_connect_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;

  std::mutex mutex_;
  std::deque<Task> tasks_;
  bool wake_pending_ = false;
  bool stopping_ = false;

  // Worker thread only.
  glib::ObjectPtr<GDBusConnection> connection_;
  std::vector<guint> subscriptions_;

  std::thread worker_;
};

}  // namespace shell::bridge
