// The window-state plugin over the fake backend, with a private
// configuration folder, and the file texts the tests compare against.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "shell/plugins/window_state.h"
#include "shell/testing/fake_backend.h"

namespace state_test {

// Runs the real plugin in a fake application against a temporary configuration folder, and
// supplies the texts to compare with. A test creates the folder object first, writes a state file
// if it needs one, then builds the application, queues steps, runs the loop and reads the file
// back. Creating the folder first also means it is destroyed last, after the application that
// writes into it. Steps run in the order they were queued, which is how a test controls what the
// window system reports when an event arrives.
inline constexpr const char* IDENTIFIER = "com.velto.desk.test";
inline constexpr const char* FILE_NAME = "window-state-v2.json";

// The file holding the entry x 300, y 200, 1800 x 1200, moved from 280, 190.
inline constexpr const char* EXAMPLE = R"({
  "main": {
    "width": 1800,
    "height": 1200,
    "x": 300,
    "y": 200,
    "prev_x": 280,
    "prev_y": 190,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";

// The defaults equal the entry in EXAMPLE, so a test sets only the fields it expects to differ.
// Tests also fill it by position, so the order of the fields must not change. The numbers are long
// long to hold both 4294967295 for a width and -2147483648 for a coordinate.
struct Values {
  long long width = 1800;
  long long height = 1200;
  long long x = 300;
  long long y = 200;
  long long prev_x = 280;
  long long prev_y = 190;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

// What a window gets when it is created without an entry.
inline constexpr Values NEW_ENTRY{0, 0, 0, 0, 0, 0, false, true, true, false};

// The layout the plugin writes, spelled out by hand; labels must not need
// escaping.
inline std::string layout(const std::vector<std::pair<std::string, Values>>& entries) {
  if (entries.empty()) return "{}";
  auto flag = [](bool value) { return value ? "true" : "false"; };
  std::ostringstream out;
  out << "{\n";
  // Entries come out in the order given, so callers must list them in the order the plugin writes.
  // Only the last one goes without a comma.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [label, v] = entries[i];
    out << "  \"" << label << "\": {\n"
        << "    \"width\": " << v.width << ",\n"
        << "    \"height\": " << v.height << ",\n"
        << "    \"x\": " << v.x << ",\n"
        << "    \"y\": " << v.y << ",\n"
        << "    \"prev_x\": " << v.prev_x << ",\n"
        << "    \"prev_y\": " << v.prev_y << ",\n"
        << "    \"maximized\": " << flag(v.maximized) << ",\n"
        << "    \"visible\": " << flag(v.visible) << ",\n"
        << "    \"decorated\": " << flag(v.decorated) << ",\n"
        << "    \"fullscreen\": " << flag(v.fullscreen) << "\n"
        << "  }" << (i + 1 < entries.size() ? "," : "") << "\n";
  }
  // The text ends at the brace with no newline, which matters because files are compared byte for
  // byte.
  out << "}";
  return out.str();
}

// Flags other than visible keep the defaults of WindowGeometry; tests change them on the returned
// copy.
inline shell::WindowGeometry geometry(std::int32_t x, std::int32_t y, std::uint32_t width,
                                      std::uint32_t height) {
  shell::WindowGeometry g;
  g.outer_position = {x, y};
  g.inner_size = {width, height};
  g.visible = true;
  return g;
}

// Sending this does not change the geometry the backend reports. A test that wants both to agree
// must call set_geometry as well, or the refresh at exit overwrites the position with the reported
// one.
inline shell::WindowEvent moved(std::int32_t x, std::int32_t y, std::string label = "main") {
  shell::WindowEvent event;
  event.kind = shell::WindowEvent::Kind::Moved;
  event.label = std::move(label);
  event.position = {x, y};
  return event;
}

inline shell::WindowEvent resized(std::uint32_t width, std::uint32_t height,
                                  std::string label = "main") {
  shell::WindowEvent event;
  event.kind = shell::WindowEvent::Kind::Resized;
  event.label = std::move(label);
  event.size = {width, height};
  return event;
}

inline shell::WindowEvent close_requested(std::string label = "main") {
  shell::WindowEvent event;
  event.kind = shell::WindowEvent::Kind::CloseRequested;
  event.label = std::move(label);
  return event;
}

// Points XDG_CONFIG_HOME at a fresh folder for the life of the object.
class ConfigFolder {
 public:
  ConfigFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velto-state-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of the string
    // and not a literal.
    root_ = mkdtemp(pattern.data());
    // The old value is copied before point_at replaces the variable. An empty optional records
    // that it was not set at all, so the destructor can unset it again.
    if (const char* old = getenv("XDG_CONFIG_HOME")) saved_ = old;
    point_at(root_);
  }
  ~ConfigFolder() {
    if (saved_) {
      setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would restore the variable and delete the folder a second time.
  ConfigFolder(const ConfigFolder&) = delete;
  ConfigFolder& operator=(const ConfigFolder&) = delete;

  // Creates nothing on disk, so tests can aim at missing folders or at a path that runs through a
  // plain file. The destructor still removes root_, so paths below it are cleaned up too.
  void point_at(const std::filesystem::path& config_home) {
    config_home_ = config_home;
    setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path folder() const { return config_home_ / IDENTIFIER; }
  std::filesystem::path state_file() const { return folder() / FILE_NAME; }

  void write_state(const std::string& bytes) const {
    std::filesystem::create_directories(folder());
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the application starts.
    std::ofstream(state_file(), std::ios::binary) << bytes;
  }
  // A file that cannot be opened gives nullopt, while an empty file gives an empty string, so the
  // two can be told apart.
  std::optional<std::string> read_state() const {
    std::ifstream in(state_file(), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path config_home_;
  std::optional<std::string> saved_;
};

// The options the program registers the plugin with.
inline shell::WindowStateOptions program_options() {
  shell::WindowStateOptions options;
  options.filename = FILE_NAME;
  options.state_flags = static_cast<unsigned>(shell::WindowStateFlags::Size) |
                        static_cast<unsigned>(shell::WindowStateFlags::Position) |
                        static_cast<unsigned>(shell::WindowStateFlags::Maximized);
  // Skipping concerns only the restore at creation; events and refreshes of "main" are still
  // recorded.
  options.skip_initial_state = {"main"};
  return options;
}

// An application with the plugin whose setup hook creates the given windows
// (and then runs on_created, if set). Steps run inside the event loop.
class StateApp {
 public:
  explicit StateApp(shell::WindowStateOptions options = program_options(),
                    std::vector<std::string> labels = {"main"},
                    std::function<void(const shell::AppHandle&)> on_created = nullptr) {
    shell::Context context;
    context.config.identifier = IDENTIFIER;
    auto plugin = shell::window_state_plugin(std::move(options));
    // The raw pointer is taken before ownership moves on. Moving the unique_ptr does not move the
    // plugin itself, so the pointer stays valid while the application owns it.
    plugin_ = plugin.get();
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(std::move(plugin));
    auto setup = [labels = std::move(labels),
                  on_created = std::move(on_created)](shell::App& app) -> shell::Status {
      for (const auto& label : labels) {
        shell::WindowOptions window;
        window.label = label;
        window.visible = false;
        // The first window that fails to be created ends the setup with its error; later windows
        // and on_created are then skipped.
        if (auto created = app.handle().create_window(window); !created) {
          return std::unexpected(created.error());
        }
      }
      // Runs after the last window exists, so the callback can look up each label that was passed.
      if (on_created) on_created(app.handle());
      return {};
    };
    app_.emplace(shell::testing::make_fake_app(std::move(context), std::move(plugins), setup));
  }

  shell::testing::FakeBackend& backend() { return *app_->backend; }
  shell::AppHandle handle() const { return app_->handle(); }
  shell::Plugin& plugin() { return *plugin_; }

  void step(std::function<void(shell::BackendHost&)> step) {
    backend().steps.push_back(std::move(step));
  }
  void event(shell::WindowEvent event) {
    step([event](shell::BackendHost& host) { host.on_window_event(event); });
  }
  // The change is queued rather than made at once, so it takes effect between the events queued
  // around it. With nullopt the backend has no geometry for the window, and a refresh leaves its
  // entry as it is. The step captures this, so the object must stay in place until the loop has
  // run.
  void set_geometry(std::string label, std::optional<shell::WindowGeometry> value) {
    step([this, label, value](shell::BackendHost&) {
      std::lock_guard lock(backend().mutex());
      if (value) {
        backend().geometry[label] = *value;
      } else {
        backend().geometry.erase(label);
      }
    });
  }
  int run() { return app_->app.run_return(nullptr); }

 private:
  std::optional<shell::testing::FakeApp> app_;
  shell::Plugin* plugin_ = nullptr;
};

}  // namespace state_test
