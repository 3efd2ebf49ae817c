// A fake application with window "main" and a private configuration folder
// holding the window-state file, and a readable form of the commands sent.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/testing/fake_backend.h"

namespace placement_test {

// Serves both as the app's configured identifier and as the folder name under the configuration
// root, so a state file written here is found only while the two agree.
inline constexpr const char* IDENTIFIER = "com.velto.desk.test";

// Takes the work area, not the screen: monitor(0, 50, 2560, 1550, 2) gives a screen at (0, 0) of
// 2560x1670, leaving 50 pixels above the work area and 70 below it.
inline shell::Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width,
                              std::uint32_t height, double scale) {
  shell::Monitor m;
  m.name = "screen";
  // The whole screen is larger than the work area, so a mix-up shows.
  m.position = {x, y - 50};
  m.size = {width, height + 120};
  m.work_area_position = {x, y};
  m.work_area_size = {width, height};
  m.scale = scale;
  return m;
}

inline std::string describe(const shell::WindowCommand& command) {
  namespace c = shell::command;
  if (auto* size = std::get_if<c::SetSize>(&command)) {
    return "size " + std::to_string(size->size.width) + "x" + std::to_string(size->size.height);
  }
  if (auto* position = std::get_if<c::SetPosition>(&command)) {
    return "position " + std::to_string(position->position.x) + "," +
           std::to_string(position->position.y);
  }
  if (std::holds_alternative<c::Maximize>(command)) return "maximize";
  if (std::holds_alternative<c::Show>(command)) return "show";
  if (std::holds_alternative<c::SetFocus>(command)) return "focus";
  // An unlisted command still becomes an entry, so an unexpected one breaks a comparison of whole
  // lists instead of vanishing.
  return "other";
}

inline std::vector<std::string> describe_all(const std::vector<shell::WindowCommand>& commands) {
  std::vector<std::string> result;
  for (const auto& command : commands) result.push_back(describe(command));
  return result;
}

class ConfigFolder {
 public:
  ConfigFolder() {
    // mkdtemp overwrites the trailing X characters in place, so the pattern has to be a writable
    // string of its own.
    std::string pattern = (std::filesystem::temp_directory_path() / "velto-frame-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    // Copied before setenv replaces the value; an empty optional records that the variable was not
    // set at all.
    if (const char* old = getenv("XDG_CONFIG_HOME")) saved_ = old;
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  ~ConfigFolder() {
    // Setting the variable to "" would not be the same as unsetting it, hence the two branches.
    if (saved_) {
      setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    // With an error code, a failed removal is ignored rather than thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would delete the same folder and restore the variable a second time.
  ConfigFolder(const ConfigFolder&) = delete;
  ConfigFolder& operator=(const ConfigFolder&) = delete;

  std::filesystem::path folder() const { return root_ / IDENTIFIER; }
  std::filesystem::path state_file() const { return folder() / "window-state-v2.json"; }
  const std::filesystem::path& root() const { return root_; }

  void write_state(const std::string& bytes) const {
    // The constructor does not create this folder, so a test that writes no state runs without
    // folder or file.
    std::filesystem::create_directories(folder());
    // Binary mode keeps the bytes exact, invalid UTF-8 included; the temporary stream closes at
    // the end of this statement, before any reader runs.
    std::ofstream(state_file(), std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path root_;
  std::optional<std::string> saved_;
};

inline shell::Context test_context() {
  shell::Context context;
  context.config.identifier = IDENTIFIER;
  return context;
}

}  // namespace placement_test
