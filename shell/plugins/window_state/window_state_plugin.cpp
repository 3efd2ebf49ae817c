// Keeps a table of window frames in memory, fed by window events, and writes
// it to the window-state file when the event loop ends or when asked to.
#include <mutex>
#include <utility>
#include <vector>

#include "shell/platform.h"
#include "shell/plugins/window_state.h"
#include "window_state_file.h"

namespace shell {
namespace {

constexpr std::string_view SAVE_COMMAND = "save_window_state";

bool has(unsigned flags, WindowStateFlags flag) {
  return (flags & static_cast<unsigned>(flag)) != 0;
}

class WindowStatePlugin : public Plugin {
 public:
  explicit WindowStatePlugin(WindowStateOptions options) : options_(std::move(options)) {}

  std::string_view name() const override { return "window-state"; }

  Status setup(const AppHandle& app, const nlohmann::json*) override {
    // Any fault in the file means starting from an empty table: every window
    // then gets a fresh entry, and the next write replaces the file.
    window_state::Table table;
    if (auto folder = app.application_config_dir()) {
      if (auto text = shell::read_text_file(*folder / options_.filename)) {
        if (auto parsed = window_state::parse_table(*text)) table = std::move(*parsed);
      }
    }
    std::lock_guard lock(mutex_);
    table_ = std::move(table);
    return {};
  }

  void on_window_created(const WindowHandle& window) override {
    std::optional<window_state::Entry> saved;
    {
      std::lock_guard lock(mutex_);
      auto [it, inserted] = table_.try_emplace(window.label());
      if (!inserted) saved = it->second;
    }
    if (saved && !options_.skip_initial_state.contains(window.label())) apply(window, *saved);
  }

  void on_window_event(const AppHandle& app, const WindowEvent& event) override {
    switch (event.kind) {
      case WindowEvent::Kind::Moved:
        record_move(app, event);
        break;
      case WindowEvent::Kind::Resized:
        record_resize(app, event);
        break;
      case WindowEvent::Kind::CloseRequested:
        if (auto geometry = geometry_of(app, event.label)) {
          std::lock_guard lock(mutex_);
          if (auto it = table_.find(event.label); it != table_.end()) {
            refresh(it->second, *geometry);
          }
        }
        break;
      default:
        break;
    }
  }

  void on_run_event(const AppHandle& app, const RunEvent& event) override {
    // An update restart ends the loop the same way, so the file is written
    // before the new instance reads it.
    if (event.kind == RunEvent::Kind::Exit) (void)save(app);
  }

  // The last frames the window events reported are all there is: the
  // window system cannot be asked for a refresh any more.
  void on_display_lost(const AppHandle& app) override { (void)write_table(app); }

  bool invoke(const AppHandle& app, InvokeCall call, Responder respond) override {
    if (call.command != SAVE_COMMAND) return false;
    // Saving asks the window system for every window's frame; doing it on the
    // UI thread keeps it in order with the save at exit.
    app.run_on_ui_thread([this, app, respond = std::move(respond)] {
      auto status = save(app);
      if (status) {
        respond(nlohmann::json(nullptr));
      } else {
        respond(std::unexpected(status.error().message));
      }
    });
    return true;
  }

 private:
  static std::optional<WindowGeometry> geometry_of(const AppHandle& app, const std::string& label) {
    auto window = app.find_window(label);
    if (!window) return std::nullopt;
    auto geometry = window->geometry();
    if (!geometry) return std::nullopt;
    return *geometry;
  }

  void record_move(const AppHandle& app, const WindowEvent& event) {
    if (!has(options_.state_flags, WindowStateFlags::Position)) return;
    // Moves of a maximized window count too: maximizing moves the window, and
    // prev_x/prev_y then still hold where it was before.
    auto geometry = geometry_of(app, event.label);
    if (geometry && geometry->minimized) return;
    std::lock_guard lock(mutex_);
    auto it = table_.find(event.label);
    if (it == table_.end()) return;
    auto& entry = it->second;
    entry.prev_x = entry.x;
    entry.prev_y = entry.y;
    entry.x = event.position.x;
    entry.y = event.position.y;
    // Maximizing and leaving it move the window: the table then holds the
    // whole frame as last known, also for a write that cannot ask the
    // window system any more.
    if (geometry && has(options_.state_flags, WindowStateFlags::Maximized)) {
      entry.maximized = geometry->maximized;
    }
  }

  void record_resize(const AppHandle& app, const WindowEvent& event) {
    if (!has(options_.state_flags, WindowStateFlags::Size)) return;
    auto geometry = geometry_of(app, event.label);
    if (geometry) {
      // Without decorations or resizing a window cannot be maximized by the
      // user, so its size is the one to keep.
      const bool maximized = geometry->maximized && geometry->decorated && geometry->resizable;
      if (geometry->minimized || maximized) return;
    }
    std::lock_guard lock(mutex_);
    auto it = table_.find(event.label);
    if (it == table_.end()) return;
    it->second.width = event.size.width;
    it->second.height = event.size.height;
  }

  // Caller holds mutex_.
  void refresh(window_state::Entry& entry, const WindowGeometry& geometry) const {
    const unsigned flags = options_.state_flags;
    if (has(flags, WindowStateFlags::Maximized)) entry.maximized = geometry.maximized;
    if (!geometry.maximized && !geometry.minimized) {
      if (has(flags, WindowStateFlags::Size) && geometry.inner_size.width != 0 &&
          geometry.inner_size.height != 0) {
        entry.width = geometry.inner_size.width;
        entry.height = geometry.inner_size.height;
      }
      if (has(flags, WindowStateFlags::Position)) {
        entry.x = geometry.outer_position.x;
        entry.y = geometry.outer_position.y;
      }
    }
    if (has(flags, WindowStateFlags::Visible)) entry.visible = geometry.visible;
    if (has(flags, WindowStateFlags::Decorations)) entry.decorated = geometry.decorated;
    if (has(flags, WindowStateFlags::Fullscreen)) entry.fullscreen = geometry.fullscreen;
  }

  // Puts a window created with a saved entry back at that entry's frame.
  void apply(const WindowHandle& window, const window_state::Entry& entry) const {
    const unsigned flags = options_.state_flags;
    if (has(flags, WindowStateFlags::Size) && entry.width != 0 && entry.height != 0) {
      (void)window.send_window_command(command::SetSize{{entry.width, entry.height}});
    }
    if (has(flags, WindowStateFlags::Position)) {
      (void)window.send_window_command(command::SetPosition{{entry.x, entry.y}});
    }
    if (has(flags, WindowStateFlags::Maximized) && entry.maximized) {
      (void)window.send_window_command(command::Maximize{});
    }
  }

  Status save(const AppHandle& app) {
    refresh_open_windows(app);
    return write_table(app);
  }

  // Asks the window system for the frame of every open window that has an
  // entry. A hidden window reports the frame it had when it was last shown.
  void refresh_open_windows(const AppHandle& app) {
    std::vector<std::string> labels;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [label, entry] : table_) labels.push_back(label);
    }
    // The window system is asked without the lock held.
    std::vector<std::pair<std::string, WindowGeometry>> open;
    for (const auto& label : labels) {
      if (auto geometry = geometry_of(app, label)) open.emplace_back(label, *geometry);
    }
    std::lock_guard lock(mutex_);
    for (const auto& [label, geometry] : open) {
      if (auto it = table_.find(label); it != table_.end()) refresh(it->second, geometry);
    }
  }

  // Writes the table, the last known frame of every window, as it is: no
  // window-system call. The file is replaced in one rename, so a crash or a
  // full disk during the write leaves the previous file whole.
  Status write_table(const AppHandle& app) {
    std::string text;
    {
      std::lock_guard lock(mutex_);
      text = window_state::format_table(table_);
    }
    return write_text(app, text);
  }

  Status write_text(const AppHandle& app, const std::string& text) const {
    auto folder = app.application_config_dir();
    if (!folder) return std::unexpected(folder.error());
    if (auto status = shell::create_directories(*folder); !status) return status;
    return shell::write_file_atomic(*folder / options_.filename, text);
  }

  const WindowStateOptions options_;
  std::mutex mutex_;
  window_state::Table table_;
};

}  // namespace

std::unique_ptr<Plugin> window_state_plugin(WindowStateOptions options) {
  return std::make_unique<WindowStatePlugin>(std::move(options));
}

}  // namespace shell
