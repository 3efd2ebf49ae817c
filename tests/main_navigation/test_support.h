// Helpers shared by the navigation, deep-link and opener tests: a stand-in
// for the desktop's default handler that records its arguments, environment
// overrides, and a fake application with window "main".
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/testing/fake_backend.h"

namespace velto_test {

// Sets an environment variable for the lifetime of the object, then puts
// back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// An "xdg-open" first on PATH that appends each call's arguments to a record
// file and exits with a chosen status. A held one, like a browser run in the
// foreground, does not exit before release().
class StandInOpener {
 public:
  explicit StandInOpener(int exit_status = 0, bool held = false);
  ~StandInOpener();
  StandInOpener(const StandInOpener&) = delete;
  StandInOpener& operator=(const StandInOpener&) = delete;

  // One entry per call, each the list of its arguments.
  std::vector<std::vector<std::string>> calls() const;
  // The calls once there are at least count of them (or after 30 s).
  std::vector<std::vector<std::string>> wait_for_calls(std::size_t count) const;
  const std::filesystem::path& dir() const { return dir_; }

  void release() const;
  // How many calls have come to their end.
  std::size_t finished() const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path record_;
  std::optional<ScopedEnv> path_;
};

// Children of this process that have ended but were never waited for.
std::vector<int> zombie_children();

// A fake application over the given plugins; create_main adds window "main".
shell::testing::FakeApp make_app(std::vector<std::unique_ptr<shell::Plugin>> plugins = {},
                                 shell::Context context = {});
void create_main_window(const shell::testing::FakeApp& app);

// Replaces "{P}" and "{D}" with the origins of the built-in production and
// development consoles, and "{ph}" and "{dh}" with their hosts, so the tables
// follow the build's deployment settings.
std::string expand(std::string_view text);

}  // namespace velto_test
