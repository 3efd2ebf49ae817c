// The application: launch addresses, single instance with hand-over to the
// running process, quitting, exit from any thread, and giving up the
// instance name after the loop.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "desktop_tools.h"
#include "harness.h"
#include "shell/platform.h"

namespace gtk_test {
namespace {

// Run with python3, taking the application id and then a mode: "launch" hands over addresses,
// "probe" prints what a new process would be.
const std::string SECOND_INSTANCE = std::string(SHELL_GTK_TEST_SCRIPTS) + "/second_instance.py";

// A second launch talks to the running application, so the UI thread must
// not wait for it.
void second_launch(const std::string& app_id, std::vector<std::string> addresses,
                   std::function<void(bool)> done) {
  // With no addresses the command line ends at "launch": a bare launch, which the running
  // application sees as a reopen.
  std::vector<std::string> argv{"/usr/bin/python3", SECOND_INSTANCE, app_id, "launch"};
  argv.insert(argv.end(), addresses.begin(), addresses.end());
  start_program(argv, [done](bool ok, std::string) { done(ok); });
}

// Strips only trailing newlines and spaces, so "primary\n" becomes "primary". The empty check
// comes first because back() on an empty string is undefined.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// "primary" or "remote": what a newly started process would be.
std::string probe_instance(const std::string& app_id) {
  // This blocks the caller until the script ends, so it is for use after run() has returned; a
  // test whose loop still runs goes through start_program. The exit status is ignored: only the
  // printed word counts.
  std::string output;
  run_program({"/usr/bin/python3", SECOND_INSTANCE, app_id, "probe"}, &output);
  return trimmed(output);
}

// Restores the process's arguments when a test has changed them.
struct ArgumentsGuard {
  std::vector<std::string> saved = shell::process_arguments();
  // Taken by value because argv needs writable char pointers. They point into this copy and are
  // valid only until set returns.
  void set(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    shell::set_process_arguments(static_cast<int>(argv.size()), argv.data());
  }
  // Runs on an early return from a failed ASSERT too, so changed arguments don't reach the next
  // test.
  ~ArgumentsGuard() { set(saved); }
};

TEST(Application, LaunchAddressesReachReadyAsGivenAndOtherArgumentsAreIgnored) {
  const std::string address = "veltodesk://auth?code=abc_DEF-123&state=xyz%2F1";
  ArgumentsGuard arguments;
  // The first entry stands for the program name. Of the other three only the address may reach
  // ready, with its %2F still encoded.
  arguments.set({"velto-desk", "--no-such-option", address, "plain-word"});
  TestApp app("com.velto.test.LaunchAddresses");
  app.setup = [&](const shell::AppHandle& handle) { handle.exit(0); };
  ASSERT_EQ(app.run(), 0);
  EXPECT_EQ(app.seen.ready, (std::vector<std::vector<std::string>>{{address}}));
}

TEST(Application, ASecondLaunchHandsItsAddressesOrItsActivationToTheRunningOne) {
  const std::string id = "com.velto.test.HandOver";
  const std::string address = "veltodesk://auth?code=c0de&state=s7a7e";
  TestApp app(id);
  // Empty means the launch has not ended yet, which differs from false, a launch that ended with
  // another status.
  std::optional<bool> launched_with_address;
  std::optional<bool> launched_bare;
  // The end of a launch and the event it causes come separately, in no fixed order. So this is
  // called from both sides and exits only once both launches have ended and both events were
  // recorded.
  auto finished = [&] {
    if (launched_with_address && launched_bare && !app.seen.opened.empty() &&
        app.seen.reopened > 0) {
      app.exit();
    }
  };
  app.setup = [&](const shell::AppHandle&) {
    // Each launch ends with status 0 once the running application took it
    // over (3 when it would have started on its own).
    second_launch(id, {address}, [&](bool ok) {
      launched_with_address = ok;
      // Started only after the first launch has ended, so the two never overlap.
      second_launch(id, {}, [&](bool bare_ok) {
        launched_bare = bare_ok;
        finished();
      });
    });
  };
  app.on_change = finished;
  ASSERT_EQ(app.run(), 0);

  EXPECT_EQ(launched_with_address, true);
  EXPECT_EQ(launched_bare, true);
  // One ready with an empty list: the address of the second launch must arrive through opened, not
  // here.
  EXPECT_EQ(app.seen.ready, (std::vector<std::vector<std::string>>{{}}));
  EXPECT_EQ(app.seen.opened, (std::vector<std::vector<std::string>>{{address}}));
  EXPECT_EQ(app.seen.reopened, 1);
}

TEST(Application, ControlQQuitsWithExitCodeZero) {
  TestApp app("com.velto.test.Quit");
  bool pressed = false;
  app.setup = [&](const shell::AppHandle& handle) {
    ASSERT_TRUE(
        handle.create_window(app.window_options("main", "velto-local://localhost/blank.html")));
  };
  app.on_change = [&] {
    // Waits for the page to report itself loaded, and presses only once although on_change runs
    // after every record.
    if (pressed || !app.seen.has_message("step", "loaded")) return;
    pressed = true;
    std::string window = std::to_string(x_window_of(find_gtk_window("main")));
    // With --sync xdotool returns once the window has the focus; without it the key could go
    // elsewhere.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "ctrl+q"});
  };
  EXPECT_EQ(app.run(), 0);
  EXPECT_FALSE(app.timed_out());
  EXPECT_EQ(app.seen.exit_requests, (std::vector<int>{0}));
}

TEST(Application, QuitSignalsEndTheLoopAsAQuitDoes) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    // A separate id for each signal, such as "QuitSignal15" for SIGTERM, keeps the three runs
    // apart.
    TestApp app("com.velto.test.QuitSignal" + std::to_string(signal_number));
    app.setup = [&](const shell::AppHandle&) {
      // From another thread, as a signal may arrive on any of them.
      std::thread([signal_number] { kill(getpid(), signal_number); }).detach();
    };
    EXPECT_EQ(app.run(), 0) << signal_number;
    EXPECT_FALSE(app.timed_out());
    EXPECT_EQ(app.seen.exit_requests, (std::vector<int>{0})) << signal_number;
  }
}

TEST(Application, ExitFromAnotherThreadEndsTheLoopWithItsCodeOnTheUiThread) {
  TestApp app("com.velto.test.ExitFromThread");
  // Filled without a lock, since the posted tasks are expected to run one by one on the UI thread.
  std::vector<int> order;
  bool tasks_on_ui_thread = true;
  app.setup = [&](const shell::AppHandle& handle) {
    // The handle is copied because the thread is detached: after exit(7) the loop may end at any
    // time, and from then on the thread uses nothing but its own copy.
    std::thread([&, handle] {
      for (int i = 0; i < 50; ++i) {
        app.backend().post([&, i] {
          tasks_on_ui_thread = tasks_on_ui_thread && app.backend().on_ui_thread();
          order.push_back(i);
        });
      }
      handle.exit(7);
      handle.exit(9);  // the first request decides
    }).detach();
  };
  ASSERT_EQ(app.run(), 7);

  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  // All fifty tasks were posted before exit(7), so each must have run, in posting order, before
  // the loop ended.
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(tasks_on_ui_thread);
  EXPECT_EQ(app.seen.exit_requests, (std::vector<int>{7}));
  EXPECT_TRUE(app.seen.all_on_ui_thread);
}

TEST(Application, ATaskStillQueuedWhenItsApplicationEndsNeverRuns) {
  // Declared outside both applications, so the task's reference stays valid even if it did run
  // during the second one.
  bool ran = false;
  {
    TestApp first("com.velto.test.StaleTaskFirst");
    first.setup = [&](const shell::AppHandle& handle) { handle.exit(0); };
    ASSERT_EQ(first.run(), 0);
    // Posted after run() has returned but before the application is destroyed, so no loop of its
    // own is left to run it.
    first.backend().post([&] { ran = true; });
  }
  TestApp second("com.velto.test.StaleTaskSecond");
  second.setup = [&](const shell::AppHandle& handle) {
    // Keeps the second loop turning for 200 ms, time in which a leftover task would show itself.
    second.after(std::chrono::milliseconds(200), [handle] { handle.exit(0); });
  };
  ASSERT_EQ(second.run(), 0);
  EXPECT_FALSE(ran);
}

TEST(Application, AfterTheLoopANewProcessStartsOnItsOwn) {
  const std::string id = "com.velto.test.ReleaseAfterRun";
  TestApp app(id);
  app.setup = [&](const shell::AppHandle& handle) { handle.exit(0); };
  ASSERT_EQ(app.run(), 0);
  // The application object is still alive here, so it is this call, not the destructor, that must
  // have freed the name by the time of the probe.
  app.backend().release_single_instance();
  EXPECT_EQ(probe_instance(id), "primary");
}

// A restart from the UI thread gives the name up while the loop still runs.
TEST(Application, ReleasingTheInstanceWhileRunningLetsANewProcessStartOnItsOwn) {
  const std::string id = "com.velto.test.ReleaseWhileRunning";
  TestApp app(id);
  std::string before, after_release;
  // Does not block, unlike probe_instance, because the loop has to keep running while the script
  // asks about the name.
  auto probe = [&](std::function<void(std::string)> done) {
    start_program({"/usr/bin/python3", SECOND_INSTANCE, id, "probe"},
                  [done](bool, std::string output) { done(trimmed(output)); });
  };
  app.setup = [&](const shell::AppHandle& handle) {
    // The probes are nested to fix the order: ask, release, ask again. The first answer, "remote",
    // shows that the name was held, so "primary" afterwards comes from the release.
    probe([&, handle](std::string first) {
      before = first;
      app.backend().release_single_instance();
      probe([&, handle](std::string second) {
        after_release = second;
        handle.exit(0);
      });
    });
  };
  ASSERT_EQ(app.run(), 0);
  EXPECT_EQ(before, "remote");
  EXPECT_EQ(after_release, "primary");
}

}  // namespace
}  // namespace gtk_test
