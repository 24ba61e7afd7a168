#include "velk/render/hitbox_pass.hpp"

#include <gtest/gtest.h>

namespace velk::render {
namespace {

using K = Shape::Kind;

HitboxShape box(float x0, float y0, float x1, float y1, std::uint8_t kind) {
  return {{x0, y0, x1, y0, x1, y1, x0, y1}, kind};
}

TEST(HitboxPaint, CornersMapThroughThePlayAreaAtEveryPictureSize) {
  struct Case {
    PictureRect picture;
    PointXY top_left;    // where play-area (10, 20) lands
    PointRect clip;      // the play area on screen
    float ring;          // the hit box ring's radius
  };
  const Case cases[] = {
      {{0, 0, 640, 480}, {42, 36}, {32, 16, 416, 464}, 6},
      {{0, 0, 1280, 960}, {84, 72}, {64, 32, 832, 928}, 12},
      // Letterboxed in a wider window.
      {{160, 0, 960, 720}, {160 + 63, 54}, {160 + 48, 24, 160 + 624, 696}, 9},
      // Smaller than the game picture: the ring keeps its 6 pixels.
      {{5, 7, 320, 240}, {5 + 21, 7 + 18}, {5 + 16, 7 + 8, 5 + 208, 7 + 232}, 6},
  };
  for (const Case& c : cases) {
    Painter p(1, {});
    const HitboxShape s = box(10, 20, 14, 24, hitbox_kind::PLAYER);
    paint_hitboxes(p, std::span(&s, 1), c.picture);
    const auto& shapes = p.shapes();
    ASSERT_EQ(shapes.size(), 5u);  // clip, fill, outline, ring, pop
    EXPECT_EQ(shapes[0].kind, K::PushClip);
    EXPECT_EQ(shapes[0].rect, c.clip);
    ASSERT_EQ(shapes[1].kind, K::ConvexFill);
    EXPECT_EQ(p.points(shapes[1])[0], c.top_left);
    EXPECT_EQ(shapes[1].colour, (Rgba{255, 255, 255, 255}));
    ASSERT_EQ(shapes[2].kind, K::PathStroke);
    EXPECT_TRUE(shapes[2].closed);
    EXPECT_EQ(shapes[2].stroke, 1);
    EXPECT_EQ(shapes[2].colour, (Rgba{255, 40, 40, 255}));
    const float s_x = c.picture.width / 640;
    EXPECT_FLOAT_EQ(p.points(shapes[2])[2].x, (14 + 32) * s_x + c.picture.x);
    ASSERT_EQ(shapes[3].kind, K::Ring);
    EXPECT_FLOAT_EQ(shapes[3].radius, c.ring);
    // The ring sits at the box's centre, mapped like a corner.
    EXPECT_FLOAT_EQ(shapes[3].rect.x0, (12 + 32) * s_x + c.picture.x);
    EXPECT_EQ(shapes[4].kind, K::PopClip);
  }
}

TEST(HitboxPaint, KindsKeepTheirColoursAndOnlyThePlayerGetsARing) {
  std::vector<HitboxShape> list;
  for (std::uint8_t k = 0; k < 8; ++k) list.push_back(box(0, 0, 8, 8, k));
  Painter p(1, {});
  paint_hitboxes(p, list, {0, 0, 640, 480});
  std::vector<K> kinds;
  for (const Shape& s : p.shapes()) kinds.push_back(s.kind);
  // Transparent fills are left out.
  const std::vector<K> want{K::PushClip,   K::ConvexFill, K::PathStroke, K::Ring,       K::PathStroke,
                            K::PathStroke, K::ConvexFill, K::PathStroke, K::ConvexFill, K::PathStroke,
                            K::PathStroke, K::PathStroke, K::ConvexFill, K::PathStroke, K::PopClip};
  EXPECT_EQ(kinds, want);
  EXPECT_EQ(p.shapes()[6].colour, (Rgba{70, 11, 11, 70}));      // bullet fill
  EXPECT_EQ(p.shapes()[9].colour, (Rgba{230, 72, 207, 230}));   // laser outline
  EXPECT_EQ(p.shapes()[11].colour, (Rgba{69, 104, 220, 220}));  // enemy second box
}

}  // namespace
}  // namespace velk::render
