// The session-bus worker: order, shutdown, and going away from inside one
// of its own tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "bridge/session_bus.h"
#include "session_bus_fixture.h"

namespace bridge_test {
namespace {

using shell::bridge::SessionBus;

TEST(SessionBusWorker, TasksRunInOrderOffTheCallingThreadAndAllRunBeforeItEnds) {
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.ok());
  // Has no lock: the worker's thread alone writes to it, and the test reads it only after the
  // worker is gone.
  std::vector<int> order;
  std::atomic<bool> other_thread{true};
  const auto caller = std::this_thread::get_id();
  {
    // Leaving this scope destroys the worker, which first runs all 50 tasks. Without that wait the
    // checks below would race with them.
    SessionBus worker;
    for (int i = 0; i < 50; ++i) {
      worker.post([&, i](GDBusConnection* connection, const std::string& error) {
        EXPECT_NE(connection, nullptr) << error;
        if (std::this_thread::get_id() == caller) other_thread = false;
        order.push_back(i);
      });
    }
  }
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(other_thread);
}

TEST(SessionBusWorker, WithoutABusTasksGetTheReason) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  std::promise<std::string> reason;
  {
    SessionBus worker;
    // The task still runs without a bus, with a null connection and the reason as text, so a
    // caller can always answer.
    worker.post([&](GDBusConnection* connection, const std::string& error) {
      EXPECT_EQ(connection, nullptr);
      reason.set_value(error);
    });
  }
  EXPECT_TRUE(reason.get_future().get().starts_with("session bus unavailable"));
}

TEST(SessionBusWorker, DestroyedFromItsOwnTaskItDropsWhatWaitsAndEndsAlone) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  auto worker = std::make_unique<SessionBus>();
  std::promise<void> destroyed;
  // Shared, because the worker's thread and its queued tasks may outlive this function.
  auto later_ran = std::make_shared<std::atomic<bool>>(false);
  auto gate = std::make_shared<std::promise<void>>();
  auto opened = gate->get_future().share();
  // Holds the worker back until all three tasks are queued; otherwise the second could destroy it
  // before the third was posted.
  worker->post([opened](GDBusConnection*, const std::string&) { opened.wait(); });
  worker->post([&](GDBusConnection*, const std::string&) {
    // Runs on the worker's own thread, where waiting for that thread to finish would never end.
    worker.reset();
    destroyed.set_value();
  });
  worker->post([later_ran](GDBusConnection*, const std::string&) { *later_ran = true; });
  gate->set_value();
  // The limit turns a destructor that hangs into a failed test.
  ASSERT_EQ(destroyed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Gives the third task time to run if it was wrongly kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(*later_ran);
}

}  // namespace
}  // namespace bridge_test
