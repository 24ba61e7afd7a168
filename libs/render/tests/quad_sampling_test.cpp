/*
 * Checks which of three samplings `batch_sampling` picks for a batch of sprites: nearest, plain or
 * sharp. `batch_of` turns sprite descriptions into vertices and indices, the table test joins them
 * into one batch per case, and the result is compared by name. What is expected hangs on how
 * texels land on screen pixels, so the cases vary position, size, texel range, turn and scale. A
 * last test spoils one index of a batch that otherwise samples nearest.
 */
#include "velk/render/quad_sampling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velk::render {
namespace {

using output::Vertex;

// A sprite of w × h game pixels centred on (cx, cy), turned by `turn`
// degrees, showing texels [u0, u1) × [v0, v1) of the texture; two triangles.
struct Sprite {
  float cx, cy, w, h;
  float u0, v0, u1, v1;  // texels
  float turn = 0;
  float w2 = 1;  // the clip w of the right-hand corners
};

struct Batch {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
};

Batch batch_of(std::initializer_list<Sprite> sprites, std::uint32_t tw, std::uint32_t th) {
  Batch b;
  for (const Sprite& s : sprites) {
    const auto base = static_cast<std::uint32_t>(b.vertices.size());
    const double a = s.turn * 3.14159265358979 / 180.0;
    const float c = static_cast<float>(std::cos(a)), n = static_cast<float>(std::sin(a));
    const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& k : corner) {
      const float dx = k[0] * s.w / 2, dy = k[1] * s.h / 2;
      // Turns the corner's offset about the centre and gives its texels as fractions of the
      // texture. For the 16 × 16 sprite at (20, 20) without a turn, the first corner is offset by
      // (-8, -8) and lies at (12, 12); the opposite one lies at (28, 28) with u = 16 / 256 =
      // 0.0625. A sprite with u0 above u1 comes out mirrored.
      Vertex v = output::pixel_vertex(s.cx + dx * c - dy * n, s.cy + dx * n + dy * c, (k[0] < 0 ? s.u0 : s.u1) / tw,
                                      (k[1] < 0 ? s.v0 : s.v1) / th, {});
      if (k[0] > 0) {
        // Scaling x and y along with w cancels out in the division by w: the corner keeps its
        // place on screen and only the interpolation across the sprite becomes perspective.
        v.x *= s.w2;
        v.y *= s.w2;
        v.w = s.w2;
      }
      b.vertices.push_back(v);
    }
    // The two triangles share the diagonal from corner 0 to corner 2.
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) b.indices.push_back(base + i);
  }
  return b;
}

// Lets a failed comparison print a word instead of a bare enum value.
std::string name(QuadSampling s) {
  return s == QuadSampling::Nearest ? "nearest" : s == QuadSampling::Plain ? "plain" : "sharp";
}

TEST(QuadSampling, BatchesTakeTheCheapestSamplingThatKeepsTheSharpPicture) {
  constexpr auto N = QuadSampling::Nearest, P = QuadSampling::Plain, S = QuadSampling::Sharp;
  // One texel per game pixel unless the case says otherwise; 256 × 256 texels.
  const Sprite one{20, 20, 16, 16, 0, 0, 16, 16};
  struct Case {
    const char* what;
    std::vector<Sprite> sprites;
    std::uint32_t scale;
    QuadSampling want;
    // Width and height of the texture, which is square in these cases.
    std::uint32_t texels = 256;
  };
  // Screen pixels a texel are size × scale / texels: 12 × 2 / 16 = 1.5. Mixed batches don't simply
  // take the costlier answer of their sprites: `one` wants nearest and a minified sprite plain,
  // yet together they need sharp, while a sprite at exactly one texel a pixel goes along with
  // plain.
  const std::vector<Case> cases = {
      {"whole pixels, texel edges on pixel edges", {one}, 2, N},
      {"the same at 3×", {one}, 3, N},
      // At 3× corners at .5 would fall mid-pixel; the snap moves them onto pixel edges.
      {"corners on pixel centres snap onto pixel edges", {{20, 20, 17, 17, 0, 0, 17, 17}}, 3, N},
      {"a quarter pixel off: pixel centres near texel edges blend", {{20.25f, 20, 16, 16, 0, 0, 16, 16}}, 2, S},
      {"texels starting a quarter texel in", {{20, 20, 16, 16, 0.25f, 0, 16.25f, 16}}, 2, S},
      {"texels starting half a texel in: their edges still on pixel edges", {{20, 20, 16, 16, 0.5f, 0, 16.5f, 16}}, 2, N},
      {"mirrored", {{20, 20, 16, 16, 16, 0, 0, 16}}, 2, N},
      {"turned a quarter", {{20, 20, 16, 16, 0, 0, 16, 16, 90}}, 2, N},
      {"turned 30 degrees", {{20, 20, 16, 16, 0, 0, 16, 16, 30}}, 2, S},
      {"four texels a game pixel: two a screen pixel", {{20, 20, 16, 16, 0, 0, 64, 64}}, 2, P},
      {"minified and turned", {{20, 20, 16, 16, 0, 0, 64, 64, 30}}, 3, P},
      {"two game pixels a texel: past the filter's reach at 2×", {{20, 20, 32, 32, 0, 0, 16, 16, 30}}, 2, P},
      {"1.5 game pixels a texel: 3 screen pixels at 2×, past its reach", {{20, 20, 24, 24, 0, 0, 16, 16}}, 2, P},
      {"1.5 screen pixels a texel", {{20, 20, 12, 12, 0, 0, 16, 16}}, 2, S},
      {"2 screen pixels a texel at 3×, aligned", {{20, 20, 16, 16, 0, 0, 24, 24}}, 3, N},
      {"one axis nearest, the other minified", {{20, 20, 16, 16, 0, 0, 16, 64}}, 2, S},
      {"a slot drawn at its own scale: one texel a pixel", {{20, 20, 16, 16, 0, 0, 32, 32}}, 2, N, 512},
      {"the untextured white texel", {{20.3f, 20.7f, 5.1f, 3, 0, 0, 1, 1, 30}}, 2, N, 1},
      {"a nearest sprite and a minified one", {one, {60, 60, 16, 16, 0, 0, 64, 64}}, 2, S},
      {"a one-texel-a-pixel sprite and a minified one", {{20, 20, 16, 16, 0, 0, 32, 32}, {60, 60, 16, 16, 0, 0, 64, 64}},
       2, P},
      {"a sprite without area draws nothing", {{20, 20, 0, 16, 0, 0, 16, 16, 0}, {60, 60, 16, 16, 0, 0, 64, 64}}, 2, P},
      {"perspective", {{20, 20, 16, 16, 0, 0, 64, 64, 0, 0.5f}}, 2, S},
      {"a corner too close to the half-pixel test to call", {{20.499f, 20, 16, 16, 0, 0, 64, 64}}, 2, S},
  };
  for (const Case& c : cases) {
    Batch b;
    for (const Sprite& s : c.sprites) {
      // `batch_of` takes an initializer list, which can't be made from a vector, so each sprite is
      // built alone and appended.
      Batch one_sprite = batch_of({s}, c.texels, c.texels);
      // Must run before the vertices are appended: the second sprite's indices 0 to 3 become 4 to
      // 7 because four vertices are there already.
      for (auto& i : one_sprite.indices) i += static_cast<std::uint32_t>(b.vertices.size());
      b.vertices.insert(b.vertices.end(), one_sprite.vertices.begin(), one_sprite.vertices.end());
      b.indices.insert(b.indices.end(), one_sprite.indices.begin(), one_sprite.indices.end());
    }
    EXPECT_EQ(name(batch_sampling(b.vertices, b.indices, c.texels, c.texels, c.scale)), name(c.want)) << c.what;
  }
}

TEST(QuadSampling, AnIndexPastTheVerticesNeedsTheSharpProgram) {
  Batch b = batch_of({{20, 20, 16, 16, 0, 0, 16, 16}}, 256, 256);
  ASSERT_EQ(batch_sampling(b.vertices, b.indices, 256, 256, 2), QuadSampling::Nearest);
  // The four vertices have indices 0 to 3, so 4 is the first one out of range.
  b.indices.back() = 4;
  EXPECT_EQ(batch_sampling(b.vertices, b.indices, 256, 256, 2), QuadSampling::Sharp);
}

}  // namespace
}  // namespace velk::render
