// The window-state file: its strict reading and its exact text layout.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace shell::window_state {

struct Entry {
  std::uint32_t width = 0;  // inner size
  std::uint32_t height = 0;
  std::int32_t x = 0;  // outer position
  std::int32_t y = 0;
  std::int32_t prev_x = 0;  // x and y before the last recorded move
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Window label to entry. Sorted, so the file's text does not depend on the
// order in which windows appeared.
using Table = std::map<std::string, Entry>;

// Nothing unless the text is a JSON object whose every member is an entry
// with all ten members, each of its type and range, none repeated.
// Members with other names are ignored.
std::optional<Table> parse_table(std::string_view text);

// Two-space indent, members in declaration order, no final newline; an empty
// table is "{}".
std::string format_table(const Table& table);

}  // namespace shell::window_state
