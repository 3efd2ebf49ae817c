#include <gtest/gtest.h>

#include "window_icon.h"

TEST(WindowIcon, IsThirtyTwoSquareRgba) {
  auto pixels = velto_desk::default_window_icon_rgba();
  ASSERT_EQ(pixels.size(), 32u * 32u * 4u);
  // The corners of the icon are transparent, its centre is opaque.
  EXPECT_EQ(pixels[3], 0);
  std::size_t centre = (16 * 32 + 16) * 4;
  EXPECT_EQ(pixels[centre + 3], 255);
}
