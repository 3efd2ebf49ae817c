// The window-state plugin: records window frames and writes them to a file
// when the event loop ends.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "shell/plugin.h"

namespace shell {

enum class WindowStateFlags : unsigned {
  Size = 1 << 0,
  Position = 1 << 1,
  Maximized = 1 << 2,
  Visible = 1 << 3,
  Decorations = 1 << 4,
  Fullscreen = 1 << 5,
  All = 0x3f,
};

struct WindowStateOptions {
  std::string filename = ".window-state.json";
  unsigned state_flags = static_cast<unsigned>(WindowStateFlags::All);
  // Windows tracked and saved, but whose saved state is not applied when
  // they are created.
  std::set<std::string> skip_initial_state;
};

std::unique_ptr<Plugin> window_state_plugin(WindowStateOptions options);

}  // namespace shell
