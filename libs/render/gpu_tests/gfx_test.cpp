// The renderer's frame pass, texture operations and read-back, reading real
// pixels back from llvmpipe.
#include "velk/render/gfx.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "gpu_fixture.hpp"
#include "velk/base/log.hpp"

namespace velk::render {
namespace {

using Px = std::array<std::uint8_t, 4>;

Px at(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * img.width + x) * 4;
  return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]};
}

QuadVertex vertex(float px, float py, float u, float v, Px colour) {
  QuadVertex q;
  q.x = px / 320.0f - 1.0f;
  q.y = 1.0f - py / 240.0f;
  q.u = u;
  q.v = v;
  q.colour = colour;
  return q;
}

// Appends a rectangle as one strip quad, batched like the frame builder does.
void quad(Gfx& gfx, float x, float y, float w, float h, Px colour, std::uint32_t texture = 0,
          std::uint32_t state = 0, float fog = 1, Px fog_colour = {0, 0, 0, 0}) {
  const auto base = static_cast<std::uint32_t>(gfx.vertices.size());
  QuadVertex v[4] = {vertex(x, y, 0, 0, colour), vertex(x + w, y, 1, 0, colour), vertex(x, y + h, 0, 1, colour),
                     vertex(x + w, y + h, 1, 1, colour)};
  for (auto& q : v) {
    q.fog = fog;
    q.fog_colour = fog_colour;
    gfx.vertices.push_back(q);
  }
  const auto first = static_cast<std::uint32_t>(gfx.indices.size());
  for (std::uint32_t i : {0u, 1u, 2u, 1u, 2u, 3u}) gfx.indices.push_back(base + i);
  gfx.batches.push_back({state, texture, {0, 0, 640, 480}, first, first + 6});
}

struct GfxTest : ::testing::Test {
  void SetUp() override {
    auto device = testing::shared_device();
    ASSERT_TRUE(device);
    gfx = std::make_unique<Gfx>(device, gpu::Format::Rgba8Unorm);
    gfx->headless_present = 1;
  }
  RgbaImage frame() {
    auto img = gfx->read_back_frame();
    EXPECT_TRUE(img) << (img ? "" : img.error().message);
    return img ? *img : RgbaImage{};
  }
  RgbaImage slot(std::uint32_t id) {
    auto enc = gfx->device().create_encoder();
    auto img = gfx->read_back_texture(*enc, gfx->textures().at(id).texture);
    return img ? *img : RgbaImage{};
  }
  std::unique_ptr<Gfx> gfx;
};

TEST_F(GfxTest, ColouredQuadCoversExactlyItsPixels) {
  quad(*gfx, 100, 50, 40, 30, {255, 0, 0, 255});
  gfx->present();
  auto img = frame();
  ASSERT_EQ(img.width, 640u);
  ASSERT_EQ(img.height, 480u);
  const Px red{255, 0, 0, 255}, black{0, 0, 0, 255};
  struct Case {
    std::uint32_t x, y;
    Px want;
  } cases[] = {{100, 50, red}, {139, 79, red}, {120, 60, red}, {99, 50, black},
               {140, 50, black}, {100, 49, black}, {100, 80, black}, {0, 0, black}};
  for (auto c : cases) EXPECT_EQ(at(img, c.x, c.y), c.want) << c.x << "," << c.y;
  EXPECT_TRUE(gfx->vertices.empty() && gfx->batches.empty()) << "Present empties the frame lists";
  EXPECT_EQ(gfx->frame_count(), 1u);
}

TEST_F(GfxTest, TexelsAtOrBelowThreeOf255AlphaAreDiscarded) {
  // Additive white over black shows the alpha as the colour: 4/255 draws, 3/255 does not.
  quad(*gfx, 0, 0, 10, 10, {255, 255, 255, 3}, 0, 1);
  quad(*gfx, 20, 0, 10, 10, {255, 255, 255, 4}, 0, 1);
  gfx->present();
  auto img = frame();
  EXPECT_EQ(at(img, 5, 5)[0], 0);
  EXPECT_NEAR(at(img, 25, 5)[0], 4, 1);
}

TEST_F(GfxTest, FogMixesTowardsTheFogColour) {
  quad(*gfx, 0, 0, 10, 10, {200, 0, 0, 255}, 0, 0, 1.0f, {0, 0, 255, 0});
  quad(*gfx, 20, 0, 10, 10, {200, 0, 0, 255}, 0, 0, 0.0f, {0, 0, 255, 0});
  quad(*gfx, 40, 0, 10, 10, {200, 0, 0, 255}, 0, 0, 0.5f, {0, 0, 255, 0});
  quad(*gfx, 60, 0, 10, 10, {200, 0, 0, 255}, 0, 0, -3.0f, {0, 0, 255, 0});  // clamped to 0
  gfx->present();
  auto img = frame();
  EXPECT_EQ(at(img, 5, 5), (Px{200, 0, 0, 255}));
  EXPECT_EQ(at(img, 25, 5), (Px{0, 0, 255, 255}));
  EXPECT_NEAR(at(img, 45, 5)[0], 100, 1);
  EXPECT_NEAR(at(img, 45, 5)[2], 128, 1);
  EXPECT_EQ(at(img, 65, 5), (Px{0, 0, 255, 255}));
}

TEST_F(GfxTest, BatchClipRectangleIsTheScissorAtEveryScale) {
  for (std::uint32_t scale : {1u, 2u}) {
    gfx->render_scale = scale;
    quad(*gfx, 0, 0, 640, 480, {0, 255, 0, 255});
    gfx->batches.back().clip = {32, 16, 384, 448};
    quad(*gfx, 0, 0, 640, 480, {255, 0, 0, 255});
    gfx->batches.back().clip = {700, 0, 10, 10};  // wholly outside: skipped
    gfx->present();
    auto img = frame();
    ASSERT_EQ(img.width, 640u * scale);
    EXPECT_EQ(at(img, 32 * scale, 16 * scale), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(img, 32 * scale - 1, 16 * scale), (Px{0, 0, 0, 255}));
    EXPECT_EQ(at(img, 416 * scale - 1, 464 * scale - 1), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(img, 416 * scale, 100), (Px{0, 0, 0, 255}));
  }
}

TEST_F(GfxTest, SnappingAtTwoTimesMovesPixelCentreEdgesHalfAPixel) {
  gfx->render_scale = 2;
  // Edges at 100.5 and 110.5 lie on pixel centres: at 2× they snap to 100 and 110.
  quad(*gfx, 100.5f, 20.5f, 10, 10, {255, 255, 255, 255});
  // Edges at 200.2 and 210.2 are left alone: 400.4 to 420.4 covers the 2×
  // pixels whose centres lie inside, 400..419.
  quad(*gfx, 200.2f, 20.0f, 10, 10, {255, 255, 255, 255});
  gfx->present();
  auto img = frame();
  ASSERT_EQ(img.width, 1280u);
  EXPECT_EQ(at(img, 200, 50)[0], 255);
  EXPECT_EQ(at(img, 219, 50)[0], 255);
  EXPECT_EQ(at(img, 199, 50)[0], 0);
  EXPECT_EQ(at(img, 220, 50)[0], 0);
  EXPECT_EQ(at(img, 399, 50)[0], 0);
  EXPECT_EQ(at(img, 400, 50)[0], 255);
  EXPECT_EQ(at(img, 419, 50)[0], 255);
  EXPECT_EQ(at(img, 420, 50)[0], 0);
}

TEST_F(GfxTest, SnappingSamplesSharpAtTheRenderScale) {
  // A 2×1 texture (black, white) drawn over 4×2 game pixels is 4 screen pixels
  // per texel at 2×: beyond SCALE × 1.01, so sampled plainly (blended). Drawn
  // over 2×1 game pixels it is exactly 2 per texel: sharp, no blend inside texels.
  gfx->upload_rgba(1, 2, 1, std::make_shared<const std::vector<std::uint8_t>>(
                               std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
  gfx->render_scale = 2;
  quad(*gfx, 10, 10, 2, 1, {255, 255, 255, 255}, 1);
  quad(*gfx, 10, 20, 4, 1, {255, 255, 255, 255}, 1);
  gfx->present();
  auto img = frame();
  // Sharp: the four screen pixels are 0, 0, 255, 255 apart from the seam pixel.
  EXPECT_EQ(at(img, 20, 20)[0], 0);
  EXPECT_EQ(at(img, 23, 20)[0], 255);
  // Plain bilinear over 8 pixels: the second pixel already blends.
  EXPECT_GT(at(img, 22, 40)[0], 0);
  EXPECT_LT(at(img, 22, 40)[0], 255);
}

TEST_F(GfxTest, RenderTargetTakesTheLastFrameAndIsNamed) {
  quad(*gfx, 10, 10, 20, 20, {0, 0, 255, 255});
  gfx->present();
  gfx->create_render_target(3, std::make_shared<const std::string>("velklogo.jpg"));
  ASSERT_EQ(gfx->textures().size(), 4u);
  EXPECT_FALSE(gfx->textures()[1].live());
  EXPECT_EQ(gfx->texture_label(3), "velklogo.jpg");
  EXPECT_EQ(gfx->texture_label(2), "?2");
  auto img = slot(3);
  ASSERT_EQ(img.width, 640u);
  EXPECT_EQ(at(img, 15, 15), (Px{0, 0, 255, 255}));
  EXPECT_EQ(at(img, 35, 15), (Px{0, 0, 0, 255}));
}

TEST_F(GfxTest, PlayAreaCaptureDrawsTheFrameIntoTheClippedSlotArea) {
  // Left half of the play area red, right half green.
  quad(*gfx, 32, 16, 192, 448, {255, 0, 0, 255});
  quad(*gfx, 224, 16, 192, 448, {0, 255, 0, 255});
  gfx->present();
  gfx->upload_rgba(1, 256, 256, nullptr);
  // A half-size destination: no trace record, the play area halved into it.
  EXPECT_FALSE(gfx->capture_play_area(1, 32, 16, 384, 448, 0, 0, 192, 224));
  auto img = slot(1);
  EXPECT_EQ(at(img, 10, 10), (Px{255, 0, 0, 255}));
  EXPECT_EQ(at(img, 150, 200), (Px{0, 255, 0, 255}));
  EXPECT_EQ(at(img, 200, 10), (Px{0, 0, 0, 0}));
  EXPECT_EQ(at(img, 10, 230), (Px{0, 0, 0, 0}));
  // The full-size request is clipped to 256×256 but still traced.
  EXPECT_TRUE(gfx->capture_play_area(1, 32, 16, 384, 448, 0, 0, 384, 448));
  // A missing slot captures nothing.
  EXPECT_FALSE(gfx->capture_play_area(9, 32, 16, 384, 448, 0, 0, 384, 448));
}

TEST_F(GfxTest, GameSnapshotAtThreeTimesIsAveragedTo640x480AndFinishesThroughPolling) {
  gfx->render_scale = 3;
  quad(*gfx, 0, 0, 640, 480, {255, 255, 255, 255});
  quad(*gfx, 10.0f, 10.0f, 1.0f / 3.0f, 1, {0, 0, 0, 255});  // one of three 3× columns of a pixel black
  gfx->present();
  PendingSnapshot snap = gfx->take_game_snapshot();
  EXPECT_EQ(snap.status->load(), 0) << "the mapping completes only when polled";
  EXPECT_EQ(snap.width, 640u);
  EXPECT_EQ(snap.pitch, 2560u);
  for (int i = 0; i < 1000 && snap.status->load() == 0; ++i) gfx->poll();
  ASSERT_EQ(snap.status->load(), 1);
  RgbaImage img = snap.take();
  ASSERT_EQ(img.width, 640u);
  ASSERT_EQ(img.height, 480u);
  EXPECT_EQ(at(img, 100, 100), (Px{255, 255, 255, 255}));
  EXPECT_EQ(at(img, 10, 10)[0], 170);  // (0 + 255 + 255) × 3 / 9
}

TEST_F(GfxTest, FailedDecodeWarnsAndStoresATransparentImage) {
  std::vector<std::string> warnings;
  base::log::set_record_hook([&](base::log::Level, std::string_view, std::string_view m) {
    warnings.emplace_back(m);
  });
  const std::vector<std::uint8_t> junk = {1, 2, 3};
  gfx->upload_image(1, 4, 2, junk, false);
  gfx->upload_image(2, 4, 2, junk, true);
  gfx->upload_rgba(3, 20000, 8, nullptr);
  base::log::set_record_hook(nullptr);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0], "image decode failed: not a png or jpeg image");
  EXPECT_EQ(warnings[1], "pack image decode failed: not a png or jpeg image");
  EXPECT_EQ(warnings[2], "texture 20000x8 for slot 3 is outside 1..16384; stored as a 1x1 transparent texture");
  auto img = slot(1);
  EXPECT_EQ(img.width, 4u);
  EXPECT_EQ(img.pixels, std::vector<std::uint8_t>(4 * 2 * 4, 0));
  EXPECT_EQ(gfx->textures()[3].width, 1u);
}

TEST_F(GfxTest, RecipesKeepOnlyTheNewestCoveringRecords) {
  gfx->upload_rgba(1, 8, 8, nullptr);
  const std::vector<std::uint8_t> px(8 * 8 * 4, 7);
  gfx->record_text(1, {0, 8, 4});
  gfx->upload_region(1, 2, 2, 2, 2, px);
  gfx->upload_region(1, 6, 6, 2, 2, px);
  gfx->upload_region(1, 0, 0, 5, 5, px);  // covers the first region and the text band's rows 0..3
  const auto& recipe = *gfx->recipes()[1];
  ASSERT_EQ(recipe.regions.size(), 2u);
  EXPECT_EQ(recipe.regions[0].x, 6u);
  EXPECT_EQ(recipe.regions[1].w, 5u);
  EXPECT_TRUE(recipe.texts.empty());
  // Texts: a band covering an earlier one replaces it.
  gfx->record_text(1, {2, 4, 2});
  gfx->record_text(1, {0, 8, 8});
  ASSERT_EQ(gfx->recipes()[1]->texts.size(), 1u);
  EXPECT_EQ(gfx->recipes()[1]->texts[0].band_height, 8u);
  // A free drops texture and recipe; the table keeps its length.
  gfx->free_slot(1);
  EXPECT_FALSE(gfx->textures()[1].live());
  EXPECT_FALSE(gfx->recipes()[1]);
  EXPECT_EQ(gfx->textures().size(), 2u);
}

TEST(GfxDeath, DrawingAFreedTextureEndsThroughThePanicPath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Gfx gfx(testing::shared_device(), gpu::Format::Rgba8Unorm);
        gfx.headless_present = 1;
        gfx.upload_rgba(1, 1, 1, std::make_shared<const std::vector<std::uint8_t>>(4, 255));
        quad(gfx, 0, 0, 10, 10, {255, 255, 255, 255}, 1);
        gfx.free_slot(1);
        gfx.present();
      },
      ::testing::ExitedWithCode(101), "freed texture");
}

}  // namespace
}  // namespace velk::render
