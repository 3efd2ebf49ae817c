// Fixtures shared by the start-up tests: scoped environment variables,
// temporary folders and a child process for the once-set variant flag.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_context.h"
#include "shell/testing/fake_backend.h"

namespace velto_desk::testing {

// Sets or unsets environment variables for one test and puts them back.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
  }

 private:
  void save(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velto-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The variant flag is set once per process, so checks that need it set run
// in a child process. body returns what went wrong, or nothing.
inline void expect_in_fresh_process(const std::function<std::string()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string problem = body();
        if (!problem.empty()) {
          std::fputs(problem.c_str(), stderr);
          std::fflush(stderr);
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The program's own context, with the plugin settings its plugins read.
inline shell::Context test_context() {
  auto context = build_app_context(nullptr);
  if (!context) {
    ADD_FAILURE() << context.error().message;
    return {};
  }
  return std::move(*context);
}

// Hooks and listeners hold clones of the application handle, and the
// handle owns the backend that keeps the hooks: drop them so the
// application is freed when the test ends.
inline void release_app(shell::testing::FakeApp& fake) {
  {
    std::lock_guard lock(fake.backend->mutex());
    fake.backend->created.clear();
  }
  for (std::uint64_t id = 1; id <= 64; ++id) fake.handle().unlisten_event(id);
}

}  // namespace velto_desk::testing
