/*
 * Puts a shell script called xdg-open in front of PATH and lets a test read back how it was
 * called. Script and test share nothing but files in one temporary folder: the script appends to
 * "calls" and "finished" and, when held, waits for "release", so the test side polls. The other
 * helpers scan /proc for unreaped children, build a fake application and fill console addresses
 * into test texts.
 */
#include "test_support.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "velto_build_config.h"
#include "web/url.h"

namespace velto_test {

// Copies the old value before setenv, which may invalidate the pointer from getenv. No value means
// unset, which differs from set to an empty string.
ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) previous_ = old;
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

StandInOpener::StandInOpener(int exit_status, bool held) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velto-opener-XXXXXX").string();
  dir_ = mkdtemp(pattern.data());
  record_ = dir_ / "calls";
  auto script = dir_ / "xdg-open";
  {
    // One block per call: the argument count, then each argument on a line,
    // appended in one write so that a reader never sees half of it.
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "block=$(printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done)\n"
        << "printf '%s\\n' \"$block\" >> '" << record_.string() << "'\n";
    // A held call has its block in "calls" before it starts to wait, so wait_for_calls sees it
    // while it still runs. 600 sleeps of 0.05 s make about 30 s.
    if (held) {
      // Bounded, so a test that fails before release() leaves nothing behind.
      out << "i=0; while [ ! -e '" << (dir_ / "release").string()
          << "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n";
    }
    out << "echo >> '" << (dir_ / "finished").string() << "'\n"
        << "exit " << exit_status << "\n";
  }
  // The script had to be closed first: Linux refuses to execute a file that is open for writing,
  // and its text might still sit in the buffer.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  path_.emplace("PATH", dir_.string() + ":" + (old_path ? old_path : "/usr/bin:/bin"));
}

StandInOpener::~StandInOpener() {
  // PATH goes back first, so it does not name a folder that is gone.
  path_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::vector<std::string>> StandInOpener::calls() const {
  std::vector<std::vector<std::string>> result;
  std::ifstream in(record_);
  std::string line;
  while (std::getline(in, line)) {
    // Reads the argument count, then that many lines, so an argument that looks like a number
    // starts no new call: the lines "2", "-n", "5" are one call with two arguments.
    auto count = std::stoul(line);
    std::vector<std::string> args;
    for (unsigned long i = 0; i < count && std::getline(in, line); ++i) args.push_back(line);
    result.push_back(std::move(args));
  }
  return result;
}

std::vector<std::vector<std::string>> StandInOpener::wait_for_calls(std::size_t count) const {
  for (int i = 0; i < 600; ++i) {
    auto found = calls();
    if (found.size() >= count) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Timed out: the list may be short, so the caller still has to check its size.
  return calls();
}

void StandInOpener::release() const { std::ofstream(dir_ / "release") << "\n"; }

std::size_t StandInOpener::finished() const {
  std::ifstream in(dir_ / "finished");
  std::size_t lines = 0;
  std::string line;
  while (std::getline(in, line)) ++lines;
  return lines;
}

std::vector<int> zombie_children() {
  std::vector<int> zombies;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The process name stands in parentheses and may itself hold spaces or ")", so the last one
    // ends it. In "42 (a) b) Z 7" the text two places further on is "Z 7": state Z, parent 7.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    if (state == 'Z' && parent == getpid()) zombies.push_back(std::stoi(entry.path().filename()));
  }
  return zombies;
}

shell::testing::FakeApp make_app(std::vector<std::unique_ptr<shell::Plugin>> plugins,
                                 shell::Context context) {
  return shell::testing::make_fake_app(std::move(context), std::move(plugins));
}

void create_main_window(const shell::testing::FakeApp& app) {
  shell::WindowOptions options;
  options.label = "main";
  options.url = "https://console.velto.app/";
  if (!app.handle().create_window(options)) std::abort();
}

namespace {

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement containing from is not expanded
  // again. from must not be empty.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string origin_of(std::string_view address) {
  auto url = web::Url::parse(address);
  return url ? url->origin() : std::string();
}

std::string host_of(std::string_view address) {
  auto url = web::Url::parse(address);
  return url ? url->hostname() : std::string();
}

}  // namespace

std::string expand(std::string_view text) {
  using namespace velto_desk::build_config;
  std::string result(text);
  // An origin has no path, so "{P}/x" gives a full address. A console address that does not parse
  // turns its placeholders into nothing.
  replace_all(result, "{P}", origin_of(PRODUCTION_CONSOLE_URL));
  replace_all(result, "{D}", origin_of(DEVELOPMENT_CONSOLE_URL));
  replace_all(result, "{ph}", host_of(PRODUCTION_CONSOLE_URL));
  replace_all(result, "{dh}", host_of(DEVELOPMENT_CONSOLE_URL));
  return result;
}

}  // namespace velto_test
