// The program's own reading of the window-state file: only the entry of
// window "main", and only the members placement needs. It is more lenient
// than the window-state plugin's reading, so a file the plugin refuses can
// still put the window back where it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/app.h"

namespace velto_desk {

inline constexpr std::string_view WINDOW_STATE_FILE_NAME = "window-state-v2.json";
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

struct SavedFrame {
  // For a maximized entry this is prev_x/prev_y: maximizing moves the
  // window, and the plugin records that move, so x/y hold the maximized
  // position rather than the frame to come back to.
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;  // at least 1
  std::uint32_t height = 0;
  bool maximized = false;
  friend bool operator==(const SavedFrame&, const SavedFrame&) = default;
};

// The entry "main" of a window-state file's text; nothing when the text is
// not JSON, has no usable entry, or its width or height is below 1.
std::optional<SavedFrame> parse_saved_frame(std::string_view text);

// Reads the window-state file from the application's configuration folder.
std::optional<SavedFrame> read_saved_frame(const shell::AppHandle& app);

}  // namespace velto_desk
