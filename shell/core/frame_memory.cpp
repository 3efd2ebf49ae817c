/*
 * Tracks a window's frame through three states: hiding moves it to Hidden, showing to Returning,
 * and a matching configured report or mapped back to Shown. Frame reports update the remembered
 * normal frame only in Shown, so placements made up for an unmapped window never overwrite it.
 */
#include "core/frame_memory.h"

namespace shell {

namespace {

bool is_normal(const WindowGeometry& geometry) {
  return !geometry.maximized && !geometry.minimized && !geometry.fullscreen;
}

// Leaves out visible, which hiding forces to false in the stored geometry and would keep a shown
// window from ever matching.
bool same_frame(const WindowGeometry& a, const WindowGeometry& b) {
  return a.outer_position == b.outer_position && a.inner_size == b.inner_size &&
         a.maximized == b.maximized && a.fullscreen == b.fullscreen;
}

}  // namespace

bool FrameMemory::configured(const WindowGeometry& now) {
  switch (state_) {
    case State::Hidden:
      return false;
    case State::Returning:
      // On its way the window passes through the frame it was placed at and
      // whatever the window manager does before it maximizes it again.
      if (!same_frame(now, hidden_at_)) return false;
      state_ = State::Shown;
      return true;
    case State::Shown:
      if (is_normal(now)) keep_normal(now);
      return true;
  }
  return true;
}

void FrameMemory::mapped() {
  if (state_ == State::Returning) state_ = State::Shown;
}

void FrameMemory::hiding(const WindowGeometry& now) {
  if (state_ == State::Hidden) return;
  // When hidden again while Returning, the window may be at a passing frame, so the geometry from
  // the earlier hide stays.
  if (state_ == State::Shown) {
    hidden_at_ = now;
    if (is_normal(now)) keep_normal(now);
  }
  hidden_at_.visible = false;
  state_ = State::Hidden;
}

std::optional<FrameMemory::Frame> FrameMemory::showing() {
  if (state_ != State::Hidden) return std::nullopt;
  state_ = State::Returning;
  // Falls back to the frame at hiding when no normal one was ever seen or requested.
  return Frame{normal_position_.value_or(hidden_at_.outer_position),
               normal_size_.value_or(hidden_at_.inner_size)};
}

void FrameMemory::position_requested(PhysicalPosition position) { normal_position_ = position; }

void FrameMemory::size_requested(PhysicalSize size) { normal_size_ = size; }

void FrameMemory::keep_normal(const WindowGeometry& now) {
  normal_position_ = now.outer_position;
  normal_size_ = now.inner_size;
}

std::optional<WindowGeometry> FrameMemory::kept_geometry() const {
  if (state_ == State::Shown) return std::nullopt;
  return hidden_at_;
}

}  // namespace shell
