// The frame a window keeps while hidden, fed the reports GTK gives under a
// window manager (openbox) as a window is hidden and shown again.
#include <gtest/gtest.h>

#include "core/frame_memory.h"

namespace {

using shell::FrameMemory;
using shell::WindowGeometry;

WindowGeometry frame(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                     bool maximized = false) {
  WindowGeometry geometry;
  geometry.outer_position = {x, y};
  geometry.inner_size = {width, height};
  geometry.maximized = maximized;
  geometry.visible = true;
  return geometry;
}

WindowGeometry hidden(WindowGeometry geometry) {
  geometry.visible = false;
  return geometry;
}

const WindowGeometry NORMAL = frame(105, 65, 1100, 700);
const WindowGeometry MAXIMIZED = frame(0, 0, 1920, 1061, true);
// What GTK reports for the unmapped window: its own centred placement.
const WindowGeometry CENTRED = frame(410, 190, 1100, 700);

TEST(FrameMemory, AHiddenWindowReportsAndReturnsToTheFrameItWasHiddenAt) {
  FrameMemory memory;
  EXPECT_TRUE(memory.configured(NORMAL));
  EXPECT_EQ(memory.kept_geometry(), std::nullopt);
  memory.hiding(NORMAL);
  EXPECT_EQ(memory.kept_geometry(), hidden(NORMAL));
  EXPECT_FALSE(memory.configured(CENTRED)) << "a placement of the hidden window is no move";
  EXPECT_EQ(memory.kept_geometry(), hidden(NORMAL));

  EXPECT_EQ(memory.showing(), (FrameMemory::Frame{{105, 65}, {1100, 700}}));
  EXPECT_TRUE(memory.configured(NORMAL));
  EXPECT_EQ(memory.kept_geometry(), std::nullopt);
  EXPECT_TRUE(memory.configured(frame(200, 100, 1100, 700))) << "moves count again";
}

TEST(FrameMemory, AMaximizedWindowComesBackThroughItsFrameBeforeMaximizing) {
  FrameMemory memory;
  memory.configured(NORMAL);
  memory.configured(MAXIMIZED);
  memory.hiding(MAXIMIZED);
  EXPECT_EQ(memory.kept_geometry(), hidden(MAXIMIZED));
  // Withdrawn, the window manager leaves the maximized state.
  EXPECT_FALSE(memory.configured(frame(0, 9, 1920, 1061, true)));
  EXPECT_FALSE(memory.configured(CENTRED));

  EXPECT_EQ(memory.showing(), (FrameMemory::Frame{{105, 65}, {1100, 700}}));
  // Mapped at that frame, then maximized again: only the end is reported.
  EXPECT_FALSE(memory.configured(frame(105, 65, 1100, 700, true)));
  EXPECT_EQ(memory.kept_geometry(), hidden(MAXIMIZED));
  EXPECT_TRUE(memory.configured(MAXIMIZED));
  EXPECT_EQ(memory.kept_geometry(), std::nullopt);
}

// Placed and maximized before it was first shown, the window never reports
// its frame before maximizing; the placement asked for it.
TEST(FrameMemory, TheFramePlacedBeforeMaximizingIsTheOneToComeBackTo) {
  FrameMemory memory;
  memory.size_requested({1100, 700});
  memory.position_requested({105, 65});
  memory.configured(frame(105, 65, 1100, 700, true));
  memory.configured(MAXIMIZED);
  memory.hiding(MAXIMIZED);
  EXPECT_EQ(memory.showing(), (FrameMemory::Frame{{105, 65}, {1100, 700}}));
}

TEST(FrameMemory, AShowThatEndsElsewhereIsOverWhenTheWindowIsMapped) {
  FrameMemory memory;
  memory.configured(NORMAL);
  memory.hiding(NORMAL);
  ASSERT_TRUE(memory.showing());
  // The window manager put it somewhere else.
  EXPECT_FALSE(memory.configured(frame(300, 300, 1100, 700)));
  memory.mapped();
  EXPECT_EQ(memory.kept_geometry(), std::nullopt);
  EXPECT_TRUE(memory.configured(frame(300, 300, 1100, 700)));
}

TEST(FrameMemory, HiddenAgainOnItsWayBackItKeepsTheFirstFrame) {
  FrameMemory memory;
  memory.configured(NORMAL);
  memory.hiding(NORMAL);
  ASSERT_TRUE(memory.showing());
  memory.hiding(CENTRED);
  EXPECT_EQ(memory.kept_geometry(), hidden(NORMAL));
  memory.hiding(CENTRED);
  EXPECT_EQ(memory.showing(), (FrameMemory::Frame{{105, 65}, {1100, 700}}));
}

TEST(FrameMemory, AWindowNeverHiddenIsShownWhereGtkPutsIt) {
  FrameMemory memory;
  EXPECT_EQ(memory.showing(), std::nullopt);
  memory.mapped();
  EXPECT_TRUE(memory.configured(NORMAL));
  EXPECT_EQ(memory.showing(), std::nullopt) << "shown, not hidden";
}

}  // namespace
