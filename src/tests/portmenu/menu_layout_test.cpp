/*
 * Checks the geometry of the menu frame: where the game picture goes, how much room the panel
 * takes from it, and how large a menu point is. Everything comes from one function of window size,
 * insets, window scale and two flags, so no window or context is needed. Below, S is the picture's
 * scale against 640 x 480, before any rounding to a whole number. The second test covers the
 * editor's scale and inputs that could overflow or divide by zero.
 */
#include "portmenu/menu_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velk::portmenu {
namespace {

TEST(MenuFrameLayout, ModesPicturesAndPanels) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    // Ordered left, top, right, bottom, in pixels.
    std::array<std::uint32_t, 4> insets;
    float scale;
    bool touch, integer;
    LayoutMode mode;
    // The window's insets plus what the panel occupies. In the last row the right side is 10 + 320
    // = 330.
    std::array<std::uint32_t, 4> game_insets;
    // In pixels, with halves cut off: the integer row centres 640 x 480 in a game area of 1273 x
    // 955, which gives 316.5 and 237.5 and is stored as 316 and 237.
    std::array<float, 2> origin, size;
    // Side and wide pages use S / 2.25 in these rows, and the overlay S / 2, as in 1.25 / 2 =
    // 0.625 for the square window. Without touch the overlay does not go below 0.6 times the
    // window scale, hence 1.2 at scale 2. The integer row keeps the unrounded S here, although its
    // picture is drawn at scale 1.
    float ppp;
  } cases[] = {
      {"desktop 1280x720: a panel of 480 points on the right", 1280, 720, {0, 0, 0, 0}, 1, false, false,
       LayoutMode::Side, {0, 0, 320, 0}, {0, 0}, {960, 720}, 1.5f / 2.25f},
      {"the panel takes what the picture cannot use", 2000, 720, {0, 0, 0, 0}, 1, false, false, LayoutMode::Side,
       {0, 0, 1040, 0}, {0, 0}, {960, 720}, 1.5f / 2.25f},
      {"a square window lays the menu over the picture", 800, 800, {0, 0, 0, 0}, 1, false, false,
       LayoutMode::Overlay, {0, 0, 0, 0}, {0, 100}, {800, 600}, 0.625f},
      {"portrait with touch: over the picture too", 720, 1280, {0, 0, 0, 0}, 1, true, false, LayoutMode::Overlay,
       {0, 0, 0, 0}, {0, 370}, {720, 540}, 0.5625f},
      {"insets larger than the window: a 1x1 picture", 100, 100, {500, 500, 500, 500}, 1, false, false,
       LayoutMode::Overlay, {500, 500, 500, 500}, {99, 99}, {1, 1}, 0.6f},
      {"integer scale 1.99 gives 640x480 centred in the game area", 2400, 955, {0, 0, 0, 0}, 1, false, true,
       LayoutMode::Side, {0, 0, 1127, 0}, {316, 237}, {640, 480}, 1.9895833f / 2.25f},
      {"integer scale below 1 stays", 512, 384, {0, 0, 0, 0}, 1, false, true, LayoutMode::Overlay, {0, 0, 0, 0},
       {0, 0}, {512, 384}, 0.6f},
      {"touch on a wide window: wide, no extra inset where the margins suffice", 3000, 720, {0, 0, 0, 0}, 1, true,
       false, LayoutMode::Wide, {0, 0, 0, 0}, {1020, 0}, {960, 720}, 1.5f / 2.25f},
      {"touch wide with narrow margins: both sides inset by the panel", 1500, 720, {10, 0, 10, 0}, 1, true, false,
       LayoutMode::Wide, {290, 0, 290, 0}, {290, 15}, {920, 690}, 1.5f / 2.25f},
      {"side refused below 600 panel points of height", 3000, 700, {0, 0, 0, 0}, 2, false, false,
       LayoutMode::Overlay, {0, 0, 0, 0}, {1033, 0}, {933, 700}, 1.2f},
      {"insets move the picture and shrink the area", 1300, 760, {10, 20, 10, 20}, 1, false, false, LayoutMode::Side,
       {10, 20, 330, 20}, {10, 20}, {960, 720}, 1.5f / 2.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MenuFrameLayout l = compute_menu_frame_layout(c.w, c.h, c.insets, c.scale, c.touch, c.integer);
    EXPECT_EQ(l.mode, c.mode);
    EXPECT_EQ(l.game_insets, c.game_insets);
    EXPECT_FLOAT_EQ(l.picture_origin[0], c.origin[0]);
    EXPECT_FLOAT_EQ(l.picture_origin[1], c.origin[1]);
    EXPECT_FLOAT_EQ(l.picture_size[0], c.size[0]);
    EXPECT_FLOAT_EQ(l.picture_size[1], c.size[1]);
    EXPECT_FLOAT_EQ(l.pixels_per_point, c.ppp);
    // The touch flag and the window scale are handed through unchanged.
    EXPECT_EQ(l.touch, c.touch);
    EXPECT_EQ(l.scale_factor, c.scale);
  }
}

TEST(MenuFrameLayout, EditorScaleAndNonsenseInputs) {
  // Without touch: the window scale times k = S / 1.75 clamped to 1 … 1.5, at most S, at least 0.5.
  EXPECT_FLOAT_EQ(compute_menu_frame_layout(1280, 720, {}, 1, false, false).editor_scale, 1.0f);
  // S is 4.5 here, and 4.5 / 1.75 is about 2.57, which the clamp brings down to 1.5.
  EXPECT_FLOAT_EQ(compute_menu_frame_layout(3840, 2160, {}, 1, false, false).editor_scale, 1.5f);
  // S is 0.5, so k is raised to 1 and the result is then capped at S.
  EXPECT_FLOAT_EQ(compute_menu_frame_layout(320, 240, {}, 1, false, false).editor_scale, 0.5f);
  // With touch: the larger of the scale and S (at least 0.5).
  EXPECT_FLOAT_EQ(compute_menu_frame_layout(1280, 720, {}, 1, true, false).editor_scale, 1.5f);
  // An empty window and a scale that is not a number still give finite numbers.
  const MenuFrameLayout zero = compute_menu_frame_layout(0, 0, {}, std::numeric_limits<float>::quiet_NaN(), false, false);
  // With no area to divide, the layout falls back to the overlay.
  EXPECT_EQ(zero.mode, LayoutMode::Overlay);
  EXPECT_TRUE(std::isfinite(zero.pixels_per_point));
  EXPECT_TRUE(std::isfinite(zero.picture_size[0]));
  // The left and right insets together exceed 32 bits, so their sum must not wrap into a plausible
  // width.
  const MenuFrameLayout huge = compute_menu_frame_layout(UINT32_MAX, UINT32_MAX, {UINT32_MAX, 0, UINT32_MAX, 0}, 1,
                                                         true, false);
  EXPECT_TRUE(std::isfinite(huge.picture_origin[0]));
}

}  // namespace
}  // namespace velk::portmenu
