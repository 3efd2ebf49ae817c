/*
 * Runs posted tasks in order on one worker thread that owns a GLib main loop and a private
 * session-bus connection. post() queues a task under the mutex and wakes the loop; drain() takes
 * tasks one by one, connecting on demand, and hands each the live connection or null with an error
 * text. The destructor lets queued tasks finish and joins the thread, unless it runs on that
 * thread itself, where it drops them and detaches.
 */
#include "bridge/session_bus.h"

#include <deque>
#include <mutex>
#include <thread>

#include "bridge/glib_holders.h"

namespace shell::bridge {

struct SessionBus::Worker {
  explicit Worker(OnConnect callback)
      : on_connect(std::move(callback)),
        context(g_main_context_new()),
        loop(g_main_loop_new(context, FALSE)) {}
  ~Worker() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void run();
  void drain();
  void attach(GSourceFunc function);
  GDBusConnection* ensure_connection(std::string& error);
  void drop_connection();

  OnConnect on_connect;
  GMainContext* context;
  GMainLoop* loop;
  std::thread thread;

  std::mutex mutex;
  std::deque<Task> tasks;
  // True from the post that attaches a source until drain() finds the queue empty: three quick
  // posts attach one source.
  bool wake_pending = false;
  bool stopping = false;
  // Set when the owner went away from inside a task: nothing queued runs.
  bool abandoned = false;

  // Worker thread only.
  glib::ObjectPtr<GDBusConnection> connection;
  // Ids returned by on_connect, valid only for the current connection.
  std::vector<guint> subscriptions;
};

SessionBus::SessionBus(OnConnect on_connect)
    : worker_(std::make_shared<Worker>(std::move(on_connect))) {
  // The thread's copy of the shared pointer keeps the Worker alive after a detach.
  worker_->thread = std::thread([worker = worker_] { worker->run(); });
}

SessionBus::~SessionBus() {
  auto& worker = *worker_;
  // A task may destroy the owner; joining here would make the thread wait for itself.
  if (std::this_thread::get_id() == worker.thread.get_id()) {
    std::deque<Task> dropped;
    {
      std::lock_guard lock(worker.mutex);
      worker.stopping = true;
      worker.abandoned = true;
      // Swapped out so the tasks are destroyed after the lock is released, since their captures
      // may run code of their own.
      dropped.swap(worker.tasks);
    }
    g_main_loop_quit(worker.loop);
    worker.thread.detach();
    return;
  }
  {
    std::lock_guard lock(worker.mutex);
    worker.stopping = true;
  }
  // Quitting through the worker's own context lets every task posted
  // before this point run first.
  worker.attach([](gpointer data) -> gboolean {
    auto* self = static_cast<Worker*>(data);
    self->drain();
    g_main_loop_quit(self->loop);
    return G_SOURCE_REMOVE;
  });
  worker.thread.join();
}

void SessionBus::post(Task task) {
  auto& worker = *worker_;
  {
    std::lock_guard lock(worker.mutex);
    if (worker.stopping) return;
    worker.tasks.push_back(std::move(task));
    if (worker.wake_pending) return;
    worker.wake_pending = true;
  }
  worker.attach([](gpointer data) -> gboolean {
    static_cast<Worker*>(data)->drain();
    return G_SOURCE_REMOVE;
  });
}

void SessionBus::Worker::attach(GSourceFunc function) {
  // The worker holds its own reference until its thread ends, and its
  // context is iterated to the end, so the source never outlives it.
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, function, this, nullptr);
  g_source_attach(source, context);
  g_source_unref(source);
}

void SessionBus::Worker::run() {
  // Signal subscriptions made in on_connect deliver to the thread-default context, so their
  // callbacks run in this loop.
  g_main_context_push_thread_default(context);
  g_main_loop_run(loop);
  drop_connection();
  // Let replies, destroy notifications and anything the close scheduled
  // finish on this context before it goes away.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
}

void SessionBus::Worker::drain() {
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex);
      if (abandoned || tasks.empty()) {
        // Cleared under the lock that saw the queue empty; a later post therefore attaches a new
        // source and no task is stranded.
        wake_pending = false;
        return;
      }
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    std::string error;
    GDBusConnection* live = ensure_connection(error);
    // The lock is released by now, so a task may call post() itself.
    task(live, error);
  }
}

GDBusConnection* SessionBus::Worker::ensure_connection(std::string& error) {
  // A closed connection is replaced at the next task; a failed attempt is not remembered, so the
  // following task tries again.
  if (connection && !g_dbus_connection_is_closed(connection.get())) return connection.get();
  drop_connection();
  GError* raw_error = nullptr;
  glib::CharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  glib::ErrorPtr address_error(raw_error);
  if (!address) {
    error = "session bus unavailable: " + glib::error_text(address_error.get());
    return nullptr;
  }
  raw_error = nullptr;
  connection.reset(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error));
  glib::ErrorPtr connect_error(raw_error);
  if (!connection) {
    error = "session bus unavailable: " + glib::error_text(connect_error.get());
    return nullptr;
  }
  // A lost bus must not end the application.
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  if (on_connect) subscriptions = on_connect(connection.get());
  return connection.get();
}

void SessionBus::Worker::drop_connection() {
  if (!connection) return;
  for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(connection.get(), id);
  subscriptions.clear();
  if (!g_dbus_connection_is_closed(connection.get())) {
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  }
  connection.reset();
}

}  // namespace shell::bridge
