/*
 * Checks where the game picture lands in a window of a given size, and the colour matrices of the
 * screen filters. Both are plain calculations, so no graphics device is needed.
 */
#include <gtest/gtest.h>

#include "velk/render/gfx.hpp"

namespace velk::render {
namespace {

TEST(Letterbox, FitsCentresAndKeepsTheInsetsClear) {
  struct Case {
    std::uint32_t w, h;
    // The first two push the picture right and down: 500 and 500 in a 100x100 window put it at 99,
    // 99.
    std::array<std::uint32_t, 4> insets;
    bool integer;
    PictureRect want;
  };
  // At 1920x1080 the height decides: 1080 / 480 = 2.25 gives a width of 1440 and side margins of
  // (1920 - 1440) / 2 = 240. With integer set the scale drops to 2, so 1280x960 sits at 320, 60.
  const Case cases[] = {
      {1280, 960, {}, false, {0, 0, 1280, 960}},
      {1920, 1080, {}, false, {240, 0, 1440, 1080}},
      {1920, 1080, {}, true, {320, 60, 1280, 960}},
      {1366, 768, {}, false, {171, 0, 1024, 768}},
      // Below 1× the fit is never rounded down to nothing; the half margin floors.
      {600, 400, {}, true, {33, 0, 533, 400}},
      {680, 520, {20, 20, 20, 20}, false, {20, 20, 640, 480}},
      // Insets past the window leave one pixel.
      {100, 100, {500, 500, 0, 0}, false, {99, 99, 1, 1}},
      {0, 0, {}, false, {0, 0, 1, 1}},
      {0xFFFFFFFF, 480, {0xFFFFFFFF, 0, 0xFFFFFFFF, 0}, false, {4294967294.0f, 239, 1, 1}},
  };
  for (const Case& c : cases) {
    const PictureRect r = letterbox(c.w, c.h, c.insets, c.integer);
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    EXPECT_FLOAT_EQ(r.x, c.want.x);
    EXPECT_FLOAT_EQ(r.y, c.want.y);
    EXPECT_FLOAT_EQ(r.width, c.want.width);
    EXPECT_FLOAT_EQ(r.height, c.want.height);
  }
}

TEST(ColorFilter, MatricesKeepWhiteAndOffIsTheIdentity) {
  const ColorMatrix off = color_filter_matrix(0);
  EXPECT_EQ(off.m[1][1], 1.0f);
  EXPECT_EQ(off.offset, 0.0f);
  // The colour-vision filters keep white white; high contrast adds −0.25.
  for (std::uint8_t f : {1, 2, 3}) {
    const ColorMatrix m = color_filter_matrix(f);
    // A row that sums to 1 turns equal channels of 1 back into 1.
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(m.m[r][0] + m.m[r][1] + m.m[r][2], 1.0f, 5e-6f) << int(f) << " " << r;
  }
  EXPECT_EQ(color_filter_matrix(4).offset, -0.25f);
  // A number with no filter of its own acts like off.
  EXPECT_EQ(color_filter_matrix(9).m[0][0], 1.0f);
}

}  // namespace
}  // namespace velk::render
