// The web view: scripts evaluated from any thread, and a page whose web
// process dies is loaded again.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "harness.h"

namespace gtk_test {
namespace {

// The web processes this process started (directly or through a sandbox
// helper): their command name is "WebKitWebProces" (cut to 15 characters).
std::vector<pid_t> web_processes() {
  // Both maps are keyed by pid and filled in one pass, so the ancestry walk below can start only
  // once every process has been read.
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only folders named entirely with digits are processes; the rest of /proc is skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read, in which case it is passed over.
    if (!std::getline(stat, line)) continue;
    auto open = line.find('(');
    // The command name stands in parentheses and may itself contain them, so it runs from the
    // first "(" to the last ")". State and parent pid follow after one space, hence close + 2.
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    pid_t pid = std::stoi(name);
    parents[pid] = parent;
    names[pid] = line.substr(open + 1, close - open - 1);
  }
  std::vector<pid_t> found;
  for (const auto& [pid, command] : names) {
    if (command != "WebKitWebProces") continue;
    // Climbs from parent to parent until it meets this process: with 500 started by helper 420,
    // itself started by test 300, the walk goes 420, 300 and keeps 500. A pid that was not read
    // yields parent 0, which ends the loop.
    for (pid_t up = parents[pid]; up > 1; up = parents[up]) {
      if (up == getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

TEST(WebView, ScriptsEvaluatedFromAnotherThreadRunInThePage) {
  TestApp app("com.velto.test.Evaluate");
  bool sent = false;
  app.setup = [&](const shell::AppHandle& handle) {
    ASSERT_TRUE(
        handle.create_window(app.window_options("main", "velto-local://localhost/blank.html")));
  };
  app.on_change = [&] {
    if (app.seen.has_message("step", "evaluated")) app.exit();
    // The "loaded" message stays in the record, so without the flag every later change would start
    // another thread.
    if (sent || !app.seen.has_message("step", "loaded")) return;
    sent = true;
    auto window = *app.handle().find_window("main");
    // The handle is captured by value, so the detached thread does not reach into this test's
    // locals for it.
    std::thread([window] {
      EXPECT_TRUE(window.evaluate_script("report({step: 'evaluated', from: document.URL})"));
    }).detach();
  };
  ASSERT_EQ(app.run(), 0);
  for (const auto& message : app.seen.messages()) {
    if (message.value("step", "") == "evaluated") {
      EXPECT_EQ(message["from"], "velto-local://localhost/blank.html");
    }
  }
}

TEST(WebView, APageWhoseWebProcessIsKilledIsLoadedAgain) {
  TestApp app("com.velto.test.WebProcessGone");
  // Counts page loads: the first schedules the kill, the second can only come from a reload and
  // ends the run.
  int loaded = 0;
  bool killed = false;
  app.setup = [&](const shell::AppHandle& handle) {
    ASSERT_TRUE(
        handle.create_window(app.window_options("main", "velto-local://localhost/blank.html")));
  };
  app.on_bridge_call = [&](const BridgeCall& call, shell::BridgeResponder respond) {
    respond(R"({"ok":null})");
    if (call.message.value("step", "") != "loaded") return;
    if (++loaded == 2) return app.exit();
    app.after(std::chrono::milliseconds(100), [&] {
      auto processes = web_processes();
      for (pid_t pid : processes) kill(pid, SIGKILL);
      // Stays false if no web process was found, so a second load that had another cause cannot
      // pass for a recovery.
      killed = !processes.empty();
    });
  };
  ASSERT_EQ(app.run(), 0);
  EXPECT_TRUE(killed);
  EXPECT_EQ(loaded, 2);
  EXPECT_EQ(app.seen.local_requests.front(), "velto-local://localhost/blank.html");
}

}  // namespace
}  // namespace gtk_test
