// What a window keeps of its frame while it is hidden. The window system
// forgets where an unmapped window was: GTK reports its own centred
// placement and "not maximized" for it, maps it there again when it is
// shown, and a window manager takes that placement as the frame to come
// back to after maximizing. The frame the window had when it was last
// visible is kept here instead, and the show puts it back there.
#pragma once

#include <optional>

#include "shell/geometry.h"

namespace shell {

class FrameMemory {
 public:
  struct Frame {
    PhysicalPosition position;  // outer
    PhysicalSize size;          // inner
    friend bool operator==(const Frame&, const Frame&) = default;
  };

  // The window system reported the window's frame anew. Returns whether the
  // report stands for the window: while it is hidden, and while a show is
  // on its way back to the frame it was hidden at, it does not.
  bool configured(const WindowGeometry& now);
  // The window has been mapped: a show that has not arrived at its frame
  // yet is over all the same.
  void mapped();

  // The program asked for this outer position or inner size while the
  // window was not maximized: a window placed and then maximized before it
  // is first shown never reports its frame before maximizing.
  void position_requested(PhysicalPosition position);
  void size_requested(PhysicalSize size);

  // Just before the window is hidden; now is its geometry while still shown.
  void hiding(const WindowGeometry& now);
  // Just before the window is shown: where to put it first when it comes
  // back from being hidden (for a maximized window, the frame it had
  // before maximizing; the maximized state itself is kept by GTK).
  std::optional<Frame> showing();

  // The latest outer position the window had, or was asked for, while not
  // maximized.
  std::optional<PhysicalPosition> placed_position() const { return normal_position_; }

  // What the window reports while hidden or on its way back: the geometry
  // it was hidden at. Nothing while it is shown.
  std::optional<WindowGeometry> kept_geometry() const;

 private:
  enum class State { Shown, Hidden, Returning };
  void keep_normal(const WindowGeometry& now);

  State state_ = State::Shown;
  // The latest frame while neither maximized, minimized nor full screen.
  std::optional<PhysicalPosition> normal_position_;
  std::optional<PhysicalSize> normal_size_;
  WindowGeometry hidden_at_;
};

}  // namespace shell
