#include "velk/testing/picture.hpp"

#include <gtest/gtest.h>

namespace velk::testing {
namespace {

// Ink inside the box, as coverage-weighted counts.
int ink(const Picture& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  int n = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) n += p.at(x, y).a > 128 ? 1 : 0;
  return n;
}

// Text lands where it is placed and in its colour; different characters give
// different pictures (the folder's digits must be told apart); centring puts
// a digit's ink in the middle of its cell.
TEST(Picture, TextLandsInItsBoxAndCharactersDiffer) {
  Picture a(64, 32), b(64, 32);
  a.text("08", 2.0f, 2.0f, 20.0f, {255, 200, 0, 255});
  b.text("03", 2.0f, 2.0f, 20.0f, {255, 200, 0, 255});
  EXPECT_GT(ink(a, 0, 0, 32, 26), 40);
  EXPECT_EQ(ink(a, 32, 0, 64, 32), 0);
  EXPECT_EQ(ink(a, 0, 26, 64, 32), 0);
  EXPECT_NE(a.rgba(), b.rgba());
  bool coloured = false;
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 64; ++x)
      if (a.at(x, y).a == 255) coloured = coloured || (a.at(x, y).r == 255 && a.at(x, y).g == 200 && a.at(x, y).b == 0);
  EXPECT_TRUE(coloured);

  Picture cell(16, 16);
  cell.text_centred("5", 8.0f, 8.0f, 13.0f, {255, 255, 255, 255});
  const int left = ink(cell, 0, 0, 8, 16), right = ink(cell, 8, 0, 16, 16);
  const int top = ink(cell, 0, 0, 16, 8), bottom = ink(cell, 0, 8, 16, 16);
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  EXPECT_LT(std::abs(top - bottom), (top + bottom) / 2);
  EXPECT_EQ(ink(cell, 0, 0, 16, 1) + ink(cell, 0, 15, 16, 16), 0);
}

// Shapes blend by coverage over what is there; nothing lands outside.
TEST(Picture, ShapesCoverTheirAreaAndClipAtTheEdges) {
  Picture p(20, 20, {0, 0, 0, 255});
  p.disc(10.0f, 10.0f, 5.0f, 5.0f, {255, 0, 0, 255});
  EXPECT_EQ(p.at(10, 10).r, 255);
  EXPECT_EQ(p.at(1, 1).r, 0);
  p.box(-5.0f, -5.0f, 8.0f, 8.0f, {0, 255, 0, 128});
  EXPECT_NEAR(p.at(0, 0).g, 128, 1);
  EXPECT_EQ(p.at(0, 0).a, 255);
  p.polygon({{15.0f, 15.0f}, {40.0f, 15.0f}, {15.0f, 40.0f}}, {0, 0, 255, 255});
  EXPECT_EQ(p.at(17, 17).b, 255);
  EXPECT_EQ(p.at(14, 17).b, 0);
}

}  // namespace
}  // namespace velk::testing
