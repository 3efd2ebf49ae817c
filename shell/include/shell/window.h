// Window commands, window creation options and window events.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/geometry.h"
#include "web/url.h"

namespace shell {

namespace command {
struct Show {};
struct Hide {};
struct SetFocus {};
struct Unminimize {};
struct Maximize {};
struct ToggleMaximize {};
// Starts a move drag with the pointer button that is pressed now.
struct StartDragging {};
struct SetSize {
  PhysicalSize size;  // inner size
};
struct SetPosition {
  PhysicalPosition position;  // outer position
};
struct Navigate {
  std::string url;
};
inline bool operator==(Show, Show) { return true; }
inline bool operator==(Hide, Hide) { return true; }
inline bool operator==(SetFocus, SetFocus) { return true; }
inline bool operator==(Unminimize, Unminimize) { return true; }
inline bool operator==(Maximize, Maximize) { return true; }
inline bool operator==(ToggleMaximize, ToggleMaximize) { return true; }
inline bool operator==(StartDragging, StartDragging) { return true; }
inline bool operator==(const SetSize& a, const SetSize& b) { return a.size == b.size; }
inline bool operator==(const SetPosition& a, const SetPosition& b) {
  return a.position == b.position;
}
inline bool operator==(const Navigate& a, const Navigate& b) { return a.url == b.url; }
}  // namespace command

using WindowCommand =
    std::variant<command::Show, command::Hide, command::SetFocus, command::Unminimize,
                 command::Maximize, command::ToggleMaximize, command::StartDragging,
                 command::SetSize, command::SetPosition, command::Navigate>;

enum class ScriptFrames { MainFrameOnly, AllFrames };

// A script run at document start, before the page's own scripts.
struct PageScript {
  std::string source;
  ScriptFrames frames = ScriptFrames::MainFrameOnly;
};

struct WindowFeatures {
  std::optional<int> width;
  std::optional<int> height;
};

enum class NewWindowResponse { Deny };

struct LogicalSize {
  double width = 0;
  double height = 0;
};

class WindowHandle;

struct PageLoadEvent {
  enum class Kind { Started, Finished };
  Kind kind = Kind::Finished;
  std::string url;
};

struct WindowOptions {
  std::string label;
  std::string url;  // absolute, loaded as remote content
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool visible = true;
  bool maximized = false;
  bool fullscreen = false;
  bool center = false;
  // The content covers the whole window; the title text is hidden and the
  // window buttons are drawn over the page at window_button_inset.
  bool title_bar_overlay = false;
  bool hidden_title = false;
  std::optional<LogicalSize> window_button_inset;
  // Window and web view transparent, no background colour.
  bool transparent = false;
  std::string user_agent;
  // The window's own start-up scripts (main frame, document start).
  std::vector<std::string> initialization_scripts;
  // When false, drops onto the window are left to the web view and the page.
  bool shell_drag_drop_handler = true;
  bool zoom_hotkeys = false;
  // Asked before every navigation of the web view (top level and frames,
  // downloads excepted); false cancels it.
  std::function<bool(const web::Url&)> on_navigation;
  std::function<NewWindowResponse(const web::Url&, const WindowFeatures&)> on_new_window;
  std::function<void(const WindowHandle&, const PageLoadEvent&)> on_page_load;
};

struct WindowEvent {
  enum class Kind { CloseRequested, Moved, Resized, Focused, Unfocused, Destroyed, ScaleChanged };
  Kind kind = Kind::Moved;
  std::string label;
  PhysicalPosition position;  // Moved: the new outer position
  PhysicalSize size;          // Resized: the new inner size
  // CloseRequested only: set through prevent_close().
  std::shared_ptr<bool> close_prevented = std::make_shared<bool>(false);
  void prevent_close() const { *close_prevented = true; }
};

}  // namespace shell
