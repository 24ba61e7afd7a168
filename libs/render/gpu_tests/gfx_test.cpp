// The renderer playing real draw lists on llvmpipe and reading the pixels back.
#include "velk/render/gfx.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "gpu_fixture.hpp"
#include "velk/base/log.hpp"

namespace velk::render::gfx_tests {
namespace {

using Px = std::array<std::uint8_t, 4>;
using output::Rgba8;

constexpr Px BLACK{0, 0, 0, 255};
constexpr Rgba8 RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255}, WHITE{255, 255, 255, 255};

// A pixel outside the image (one that failed to read back is empty) fails the
// test instead of reading past the buffer.
Px at(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * img.width + x) * 4;
  if (x >= img.width || i + 4 > img.pixels.size()) {
    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is outside the " << img.width << "x" << img.height << " image";
    return {};
  }
  return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]};
}

void rect(output::DrawList& list, float x, float y, float w, float h, Rgba8 colour, output::TextureId texture = 0,
          std::uint8_t blend = 0) {
  list.push(output::TexRect{texture, x, y, w, h, 0, 0, 1, 1, colour, blend});
}

output::SharedBytes pixels(std::initializer_list<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(bytes);
}

output::SharedBytes flat(std::uint32_t w, std::uint32_t h, Rgba8 c) {
  std::vector<std::uint8_t> px;
  for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {c.r, c.g, c.b, c.a});
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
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
  void present() {
    list.push(output::Present{});
    gfx->submit(list);
  }
  std::unique_ptr<Gfx> gfx;
  output::DrawList list;
};

TEST_F(GfxTest, CreationLeavesOnlyTheWhiteTexture) {
  ASSERT_EQ(gfx->textures().size(), 1u);
  EXPECT_TRUE(gfx->textures()[0].live());
  EXPECT_EQ(slot(0).pixels, (std::vector<std::uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(gfx->frame_count(), 0u);
}

// The adapter's name is the driver's whole name, parentheses and all.
TEST_F(GfxTest, TheAdapterIsNamedAsTheDriverNamesIt) {
  const gpu::AdapterInfo a = gfx->adapter_info();
  EXPECT_EQ(a.name.rfind("llvmpipe (", 0), 0u) << a.name;
  EXPECT_EQ(a.name.back(), ')') << a.name;
  EXPECT_EQ(a.type, gpu::AdapterInfo::Type::Cpu);
}

TEST_F(GfxTest, ColouredQuadCoversExactlyItsPixels) {
  rect(list, 100, 50, 40, 30, RED);
  present();
  auto img = frame();
  ASSERT_EQ(img.width, 640u);
  ASSERT_EQ(img.height, 480u);
  const Px red{255, 0, 0, 255};
  struct Case {
    std::uint32_t x, y;
    Px want;
  } cases[] = {{100, 50, red}, {139, 79, red}, {99, 50, BLACK}, {140, 50, BLACK},
               {100, 49, BLACK}, {100, 80, BLACK}};
  for (auto c : cases) EXPECT_EQ(at(img, c.x, c.y), c.want) << c.x << "," << c.y;
  EXPECT_EQ(gfx->frame_count(), 1u);
  EXPECT_TRUE(gfx->frame().batches().empty()) << "Present empties the frame lists";
}

TEST_F(GfxTest, TexelsAtOrBelowThreeOf255AlphaAreDiscarded) {
  // Additive white over black shows the alpha as the colour: 4/255 draws, 3/255 does not.
  rect(list, 0, 0, 10, 10, {255, 255, 255, 3}, 0, 1);
  rect(list, 20, 0, 10, 10, {255, 255, 255, 4}, 0, 1);
  // The texel's alpha counts too: a white texel of alpha 2 under an opaque vertex.
  const auto faint = list.register_rgba(1, 1, output::SlotKind::Generated, nullptr, pixels({255, 255, 255, 2}));
  rect(list, 40, 0, 10, 10, WHITE, faint, 1);
  present();
  auto img = frame();
  EXPECT_EQ(at(img, 5, 5)[0], 0);
  EXPECT_NEAR(at(img, 25, 5)[0], 4, 1);
  EXPECT_EQ(at(img, 45, 5)[0], 0);
}

TEST_F(GfxTest, FogMixesTowardsTheFogColour) {
  const float fogs[] = {1.0f, 0.0f, 0.5f, -3.0f};
  for (int i = 0; i < 4; ++i) {
    const float x = 20.0f * static_cast<float>(i);
    output::QuadVerts q;
    q.vertices = {output::pixel_vertex(x, 0, 0, 0, {200, 0, 0, 255}), output::pixel_vertex(x + 10, 0, 1, 0, {200, 0, 0, 255}),
                  output::pixel_vertex(x, 10, 0, 1, {200, 0, 0, 255}), output::pixel_vertex(x + 10, 10, 1, 1, {200, 0, 0, 255})};
    for (auto& v : q.vertices) {
      v.fog = fogs[i];
      v.fog_colour = {0, 0, 255, 0};
    }
    list.push(q);
  }
  present();
  auto img = frame();
  EXPECT_EQ(at(img, 5, 5), (Px{200, 0, 0, 255}));
  EXPECT_EQ(at(img, 25, 5), (Px{0, 0, 255, 255}));
  EXPECT_NEAR(at(img, 45, 5)[0], 100, 1);
  EXPECT_NEAR(at(img, 45, 5)[2], 128, 1);
  EXPECT_EQ(at(img, 65, 5), (Px{0, 0, 255, 255})) << "fog below 0 counts as 0";
}

TEST_F(GfxTest, ViewportClipsItsBatchesAtEveryScale) {
  for (std::uint32_t scale : {1u, 2u}) {
    gfx->render_scale = scale;
    list.push_viewport({32, 16, 384, 448});
    rect(list, 0, 0, 640, 480, GREEN);
    list.push_viewport({700, 0, 10, 10});  // wholly outside: skipped
    rect(list, 0, 0, 640, 480, RED);
    list.push_viewport(output::FULL_SCREEN);
    present();
    auto img = frame();
    ASSERT_EQ(img.width, 640u * scale);
    EXPECT_EQ(at(img, 32 * scale, 16 * scale), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(img, 32 * scale - 1, 16 * scale), BLACK);
    EXPECT_EQ(at(img, 416 * scale - 1, 464 * scale - 1), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(img, 416 * scale, 100), BLACK);
  }
}

TEST_F(GfxTest, SnappingAtTwoTimesMovesPixelCentreEdgesHalfAPixel) {
  gfx->render_scale = 2;
  // Edges at 100.5 and 110.5 lie on pixel centres: at 2× they snap to 100 and 110.
  rect(list, 100.5f, 20.5f, 10, 10, WHITE);
  // Edges at 200.2 and 210.2 are left alone: 400.4 to 420.4 covers the 2×
  // pixels whose centres lie inside, 400..419.
  rect(list, 200.2f, 20.0f, 10, 10, WHITE);
  present();
  auto img = frame();
  ASSERT_EQ(img.width, 1280u);
  struct Case {
    std::uint32_t x;
    std::uint8_t want;
  } cases[] = {{199, 0}, {200, 255}, {219, 255}, {220, 0}, {399, 0}, {400, 255}, {419, 255}, {420, 0}};
  for (auto c : cases) EXPECT_EQ(at(img, c.x, 50)[0], c.want) << c.x;
}

TEST_F(GfxTest, SnappingSamplesSharpUpToTheRenderScale) {
  // A 2×1 texture (black, white). Over 2×1 game pixels at 2× each texel covers
  // 2 screen pixels: sharp, each texel flat. Over 4×1 game pixels a texel
  // covers 4 screen pixels, more than SCALE × 1.01: plain bilinear, blending.
  const auto tex = list.register_rgba(2, 1, output::SlotKind::Generated, nullptr,
                                      pixels({0, 0, 0, 255, 255, 255, 255, 255}));
  gfx->render_scale = 2;
  rect(list, 10, 10, 2, 1, WHITE, tex);
  rect(list, 10, 20, 4, 1, WHITE, tex);
  // An eighth of a game pixel off, the texel edge falls on a quarter of a
  // screen pixel: the pixel centre an eighth of a texel past texel 0's centre
  // stays black (bilinear would give 32), the one past the edge blends only
  // across the seam's one pixel, 3/4 white (bilinear 5/8, 159).
  rect(list, 10.125f, 30, 2, 1, WHITE, tex);
  present();
  auto img = frame();
  EXPECT_EQ(at(img, 20, 20)[0], 0);
  EXPECT_EQ(at(img, 23, 20)[0], 255);
  EXPECT_GT(at(img, 22, 40)[0], 0);
  EXPECT_LT(at(img, 22, 40)[0], 255);
  EXPECT_EQ(at(img, 21, 60)[0], 0);
  EXPECT_NEAR(at(img, 22, 60)[0], 191, 1);
}

// Sprites drawn through the cheaper sampling a batch qualifies for against
// the same frame through the sharp program everywhere, at 2× and 3×.
TEST_F(GfxTest, CheaperSamplingDrawsTheSharpPicture) {
  std::vector<std::uint8_t> px;
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      const auto a = static_cast<std::uint8_t>((x + y) % 5 == 0 ? 2 : (x * 7 + y * 3) % 4 == 0 ? 128 : 255);
      px.insert(px.end(), {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8),
                           static_cast<std::uint8_t>((x * 37 + y * 91) & 0xFF), a});
    }
  }
  const auto sheet = std::make_shared<const std::vector<std::uint8_t>>(px);
  // Two slots alternate, so that every sprite is a batch of its own.
  const output::TextureId slots[] = {list.register_rgba(32, 32, output::SlotKind::AnmTexture, nullptr, sheet),
                                     list.register_rgba(32, 32, output::SlotKind::AnmTexture, nullptr, sheet)};
  struct Sprite {
    float x, y, w, h;  // game pixels
    float u0, v0, u1, v1;  // texels
    bool turned = false;  // a quarter turn
  };
  const Sprite sprites[] = {
      {10, 10, 32, 32, 0, 0, 32, 32},       {50.5f, 10.5f, 32, 32, 0, 0, 32, 32},  // aligned; on pixel centres
      {90, 10, 32, 32, 32, 0, 0, 32},       {130, 10, 32, 32, 0, 0, 32, 32, true},  // mirrored; turned
      {170, 10, 16, 16, 0, 0, 32, 32},      {200, 10, 64, 64, 0, 0, 32, 32},       // minified; magnified
      {10, 80, 16, 16, 0, 0, 24, 24},       {40, 80, 32, 32, 0.5f, 0.5f, 32.5f, 32.5f},
      {80.25f, 80, 32, 32, 0, 0, 32, 32},   {120, 80, 24, 24, 0, 0, 32, 32},       // off a quarter; 3/4
      {160, 80, 8, 8, 0, 0, 32, 32},
  };
  auto draw = [&] {
    std::size_t i = 0;
    for (const Sprite& s : sprites) {
      std::array<output::Point, 4> at{output::Point{s.x, s.y}, {s.x + s.w, s.y}, {s.x + s.w, s.y + s.h},
                                      {s.x, s.y + s.h}};
      std::array<output::Point, 4> uv{output::Point{s.u0 / 32, s.v0 / 32}, {s.u1 / 32, s.v0 / 32},
                                      {s.u1 / 32, s.v1 / 32}, {s.u0 / 32, s.v1 / 32}};
      if (s.turned) std::rotate(uv.begin(), uv.begin() + 1, uv.end());
      list.push(output::TexQuad{slots[i++ % 2], at, uv, WHITE, 0});
    }
    list.push(output::FillRect{300.3f, 10.6f, 20.2f, 5.5f, GREEN});
    present();
    return frame();
  };
  for (std::uint32_t scale : {2u, 3u}) {
    SCOPED_TRACE(scale);
    gfx->render_scale = scale;
    gfx->sharp_sampling_everywhere = 1;
    const RgbaImage sharp = draw();
    gfx->sharp_sampling_everywhere = 0;
    const RgbaImage cheaper = draw();
    ASSERT_EQ(sharp.pixels.size(), cheaper.pixels.size());
    int most = 0;
    std::size_t lit = 0;
    for (std::size_t i = 0; i < sharp.pixels.size(); ++i) {
      most = std::max(most, std::abs(int{sharp.pixels[i]} - int{cheaper.pixels[i]}));
      lit += sharp.pixels[i] != 0 && i % 4 != 3;
    }
    EXPECT_LE(most, 1);
    EXPECT_GT(lit, 40000u) << "the sprites were drawn";
  }
}

// Frames whose clears cover earlier drawing, repeat what the pass starts
// with or reset depth nobody wrote, drawn through the frame plan against the
// same frames with every batch drawn, at every scale: not one byte differs.
TEST_F(GfxTest, TheFramePlanDrawsTheSamePictureAsEveryBatch) {
  std::vector<std::uint8_t> px;
  for (std::uint32_t i = 0; i < 16 * 16; ++i) {
    px.insert(px.end(), {static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(i * 7),
                         static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i % 3 == 0 ? 120 : 255)});
  }
  const auto sheet = list.register_rgba(16, 16, output::SlotKind::AnmTexture, nullptr,
                                        std::make_shared<const std::vector<std::uint8_t>>(px));
  const output::ScreenRect play{32, 16, 384, 448};
  const Rgba8 odd{10, 200, 77, 128}, black{0, 0, 0, 255};
  const auto sprite = [&](float x, float y, float z, std::uint8_t blend, std::uint8_t write) {
    std::array<output::Vertex, 4> v{
        output::pixel_vertex(x, y, 0, 0, WHITE), output::pixel_vertex(x + 48, y, 1, 0, WHITE),
        output::pixel_vertex(x, y + 40, 0, 1, WHITE), output::pixel_vertex(x + 48, y + 40, 1, 1, WHITE)};
    for (auto& c : v) c.z = z;
    list.push(output::SpriteVerts{v, sheet, blend, write});
  };
  const auto draw = [&](std::uint32_t which) {
    rect(list, 0, 0, 640, 480, RED);
    list.push(output::Clear{which == 0 ? black : odd});
    list.push(output::Clear{which == 0 ? odd : black});
    if (which == 0) sprite(5, 5, 0.5f, 0, 1);  // on the frame's border, depth written
    list.push(output::Viewport{play});
    sprite(100, 100, 0.1f, 0, 1);  // under the play area's clear
    list.push(output::Clear{which == 1 ? black : BLUE});
    list.push(output::Clear{std::nullopt});
    sprite(60, 60, 0.5f, 0, 1);
    list.push(output::SetState{1});
    sprite(70, 70, 0.7f, 1, 0);  // behind the last one where they overlap
    sprite(50, 90, 0.2f, 0, 1);
    list.push(output::SetState{0});
    list.push(output::Clear{std::nullopt});
    list.push(output::SetState{1});
    sprite(80, 80, 0.9f, 0, 0);
    list.push(output::SetState{0});
    list.push(output::Viewport{output::FULL_SCREEN});
    list.push(output::FillRect{500.5f, 20.25f, 30, 30, GREEN});
    present();
    return frame();
  };
  for (std::uint32_t scale : {1u, 2u, 3u}) {
    for (std::uint32_t frame : {0u, 1u}) {
      SCOPED_TRACE(::testing::Message() << "scale " << scale << ", frame " << frame);
      gfx->render_scale = scale;
      gfx->every_batch_drawn = 1;
      const RgbaImage every = draw(frame);
      gfx->every_batch_drawn = 0;
      const RgbaImage planned = draw(frame);
      ASSERT_EQ(every.width, 640 * scale);
      EXPECT_TRUE(every.pixels == planned.pixels);
      EXPECT_NE(at(planned, 100 * scale, 100 * scale), BLACK) << "the sprites were drawn";
    }
  }
}

TEST_F(GfxTest, TextureOperationsRunAtTheirStamps) {
  // Slot 1 is red from stamp 0; a green upload stamped after the Present only
  // shows in the next frame.
  const auto tex = list.register_rgba(4, 4, output::SlotKind::AnmTexture, nullptr, flat(4, 4, RED));
  rect(list, 0, 0, 8, 8, WHITE, tex);
  list.push(output::Present{});
  list.queue_texture_op(output::UploadRgba{flat(4, 4, GREEN), tex, 4, 4});
  gfx->submit(list);
  EXPECT_EQ(at(frame(), 4, 4), (Px{255, 0, 0, 255}));
  rect(list, 0, 0, 8, 8, WHITE, tex);
  present();
  EXPECT_EQ(at(frame(), 4, 4), (Px{0, 255, 0, 255}));
  // An op between a command and the Present that draws it applies before the
  // frame is drawn, since quads are drawn at Present.
  rect(list, 0, 0, 8, 8, WHITE, tex);
  list.queue_texture_op(output::UploadRgba{flat(4, 4, BLUE), tex, 4, 4});
  present();
  EXPECT_EQ(at(frame(), 4, 4), (Px{0, 0, 255, 255}));
  // Slot 7 on a short table: free entries up to it, then a live slot.
  list.queue_texture_op(output::UploadRgba{flat(1, 1, RED), 7, 1, 1});
  gfx->submit(list);
  ASSERT_EQ(gfx->textures().size(), 8u);
  EXPECT_FALSE(gfx->textures()[6].live());
  EXPECT_TRUE(gfx->textures()[7].live());
}

TEST_F(GfxTest, RenderTargetTakesTheLastFrameAndIsTraced) {
  rect(list, 10, 10, 20, 20, BLUE);
  list.push(output::Present{});
  const auto target = list.create_render_target();
  gfx->enable_capture();
  auto trace = gfx->submit_and_take_capture(list);
  // The Present emptied the trace; the target's Blit record came after it.
  ASSERT_EQ(trace.size(), 1u);
  const auto& blit = std::get<output::CapturedBlit>(trace[0]);
  EXPECT_EQ(blit.source, "screen");
  EXPECT_EQ(blit.target, "velklogo.jpg");
  EXPECT_EQ(gfx->texture_label(target), "velklogo.jpg");
  auto img = slot(target);
  ASSERT_EQ(img.width, 640u);
  EXPECT_EQ(at(img, 15, 15), (Px{0, 0, 255, 255}));
  EXPECT_EQ(at(img, 35, 15), BLACK);
}

TEST_F(GfxTest, PlayAreaCaptureDrawsTheFrameIntoTheClippedSlotArea) {
  rect(list, 32, 16, 192, 448, RED);
  rect(list, 224, 16, 192, 448, GREEN);
  const auto dst = list.register_rgba(256, 256, output::SlotKind::Generated, nullptr, flat(256, 256, {0, 0, 0, 0}));
  present();
  // A half-size destination: the play area halved into it, no trace record.
  gfx->enable_capture();
  list.queue_texture_op(output::CapturePlayArea{32, 16, 384, 448, 0, 0, 192, 224, dst});
  EXPECT_TRUE(gfx->submit_and_take_capture(list).empty());
  auto img = slot(dst);
  EXPECT_EQ(at(img, 10, 10), (Px{255, 0, 0, 255}));
  EXPECT_EQ(at(img, 150, 200), (Px{0, 255, 0, 255}));
  EXPECT_EQ(at(img, 200, 10), (Px{0, 0, 0, 0}));
  EXPECT_EQ(at(img, 10, 230), (Px{0, 0, 0, 0}));
  // The 1:1 request is clipped to the 256×256 slot but still traced.
  list.queue_texture_op(output::CapturePlayArea{32, 16, 384, 448, 0, 0, 384, 448, dst});
  EXPECT_EQ(gfx->submit_and_take_capture(list).size(), 1u);
  EXPECT_EQ(at(slot(dst), 10, 10), (Px{255, 0, 0, 255}));
}

TEST_F(GfxTest, GameSnapshotAtThreeTimesIsAveragedTo640x480AndFinishesThroughPolling) {
  gfx->render_scale = 3;
  rect(list, 0, 0, 640, 480, WHITE);
  rect(list, 10.0f, 10.0f, 1.0f / 3.0f, 1, {0, 0, 0, 255});  // one of the three 3× columns of a pixel
  present();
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

TEST_F(GfxTest, WindowCaptureWithoutASizeReadsTheFrameAtTheRenderScale) {
  gfx->render_scale = 2;
  rect(list, 0, 0, 10, 10, RED);
  auto img = gfx->render_window_capture(list);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 1280u);
  EXPECT_EQ(img->height, 960u);
  EXPECT_EQ(at(*img, 19, 19), (Px{255, 0, 0, 255}));
  EXPECT_EQ(gfx->frame_count(), 0u);
  EXPECT_TRUE(gfx->frame().batches().empty());
}

// Paints its whole target one colour and notes the size it was given.
struct FillOverlay final : OverlayPass {
  void render(gpu::CommandEncoder& encoder, const OverlayTarget& target) override {
    size = {target.width, target.height};
    auto pass = encoder.begin_render_pass(
        {{target.view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 1, 1}}, std::nullopt});
    pass->end();
  }
  std::any as_any() override { return this; }
  void reset() override {}
  std::pair<std::uint32_t, std::uint32_t> size{};
};

TEST_F(GfxTest, WindowCaptureAtASizeGoesThroughTheLetterboxAndTheOverlays) {
  gfx->render_scale = 2;
  gfx->scale_filter = 2;  // nearest: exact colours at the edges
  rect(list, 0, 0, 10, 10, RED);
  // 1280×720: the picture is 960×720 from x = 160, 1.5 window pixels a game pixel.
  auto img = gfx->render_window_capture(list, std::pair<std::uint32_t, std::uint32_t>{1280, 720});
  ASSERT_TRUE(img) << img.error().message;
  ASSERT_EQ(img->width, 1280u);
  ASSERT_EQ(img->height, 720u);
  EXPECT_EQ(at(*img, 160, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(at(*img, 174, 14), (Px{255, 0, 0, 255}));
  EXPECT_EQ(at(*img, 175, 15), BLACK);
  EXPECT_EQ(at(*img, 159, 0), BLACK) << "the bar left of the picture";
  EXPECT_EQ(gfx->frame_count(), 0u);
  EXPECT_TRUE(gfx->frame().batches().empty());

  // A 700-pixel-wide capture keeps exactly 2,800 bytes a row; overlays draw over it at its size.
  auto* overlay = new FillOverlay;
  gfx->overlays[0].reset(overlay);
  img = gfx->render_window_capture(list, std::pair<std::uint32_t, std::uint32_t>{700, 300});
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixels.size(), 2800u * 300u);
  EXPECT_EQ(overlay->size, (std::pair<std::uint32_t, std::uint32_t>{700, 300}));
  EXPECT_EQ(at(*img, 350, 150), (Px{0, 0, 255, 255}));

  // A size the device cannot hold is refused before anything is drawn.
  EXPECT_FALSE(gfx->render_window_capture(list, std::pair<std::uint32_t, std::uint32_t>{0, 480}));
}

TEST_F(GfxTest, OverlaidFrameIsThePlainFrameAtTheRenderScaleWithTheOverlaysOver) {
  for (const std::uint32_t scale : {1u, 2u}) {
    gfx->render_scale = scale;
    gfx->scale_filter = 2;
    rect(list, 0, 0, 10, 10, RED);
    rect(list, 300, 200, 7, 3, WHITE);
    present();
    auto plain = gfx->read_back_frame();
    auto overlaid = gfx->render_overlaid_frame();
    ASSERT_TRUE(plain && overlaid);
    EXPECT_EQ(overlaid->width, 640u * scale);
    EXPECT_EQ(overlaid->height, 480u * scale);
    // Without an overlay the nearest blit at the frame's own size changes no pixel.
    EXPECT_TRUE(overlaid->pixels == plain->pixels) << "scale " << scale;
  }
  auto* overlay = new FillOverlay;
  gfx->overlays[2].reset(overlay);
  auto img = gfx->render_overlaid_frame();
  ASSERT_TRUE(img);
  EXPECT_EQ(overlay->size, (std::pair<std::uint32_t, std::uint32_t>{1280, 960}));
  EXPECT_EQ(at(*img, 5, 5), (Px{0, 0, 255, 255}));
}

// A picture kept by the caller across frames follows the render scale and
// each time holds the frame a fresh read-back gives, keeping its storage while
// the size stays.
TEST_F(GfxTest, ReadBackIntoAKeptPictureMatchesAFreshReadBackAtEveryScale) {
  RgbaImage kept;
  float x = 0;
  for (const std::uint32_t scale : {2u, 2u, 1u, 3u, 1u}) {
    gfx->render_scale = scale;
    rect(list, x, 10, 20, 30, RED);
    rect(list, 600 - x, 400, 9, 9, BLUE, 0, 1);
    present();
    x += 17;
    const bool same_size = kept.width == 640 * scale;
    const std::uint8_t* storage = kept.pixels.data();
    ASSERT_TRUE(gfx->read_back_frame_into(kept));
    auto fresh = gfx->read_back_frame();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(kept.width, 640u * scale);
    EXPECT_EQ(kept.height, 480u * scale);
    EXPECT_TRUE(kept.pixels == fresh->pixels) << "scale " << scale;
    if (same_size) {
      EXPECT_EQ(kept.pixels.data(), storage) << "scale " << scale;
    }
  }
}

TEST_F(GfxTest, WindowSizeSnapshotIsTheScaledPictureWithoutOverlays) {
  gfx->scale_filter = 2;
  rect(list, 0, 0, 640, 480, GREEN);
  present();
  gfx->overlays[0] = std::make_unique<FillOverlay>();
  const struct {
    std::uint32_t w, h, want_w, want_h;
  } cases[] = {{1280, 960, 1280, 960}, {0, 0, 1, 1}};
  for (const auto& c : cases) {
    PendingSnapshot snap = gfx->take_snapshot(std::pair<std::uint32_t, std::uint32_t>{c.w, c.h});
    for (int i = 0; i < 1000 && snap.status->load() == 0; ++i) gfx->poll();
    ASSERT_EQ(snap.status->load(), 1);
    RgbaImage img = snap.take();
    ASSERT_EQ(img.width, c.want_w);
    ASSERT_EQ(img.height, c.want_h);
    EXPECT_EQ(at(img, c.want_w / 2, c.want_h / 2), (Px{0, 255, 0, 255})) << c.w;
  }
}

TEST_F(GfxTest, BadImagesWarnAndStoreTransparentPixels) {
  std::vector<std::string> warnings;
  base::log::set_record_hook([&](base::log::Level, std::string_view, std::string_view m) {
    warnings.emplace_back(m);
  });
  const auto junk = pixels({1, 2, 3});
  list.queue_texture_op(output::UploadImage{junk, 1, 4, 2, false});
  list.queue_texture_op(output::UploadImage{junk, 2, 4, 2, true});
  list.queue_texture_op(output::UploadRgba{nullptr, 3, 20000, 8});
  gfx->submit(list);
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
  const auto tex = list.register_rgba(8, 8, output::SlotKind::Generated, nullptr, flat(8, 8, RED));
  output::DrawText band;
  band.slot = tex;
  band.top = 0, band.band_width = 8, band.band_height = 4;
  list.queue_texture_op(band);
  std::vector<std::uint8_t> px(8 * 8 * 4, 7);
  list.queue_texture_op(output::UploadRegion{px, tex, 2, 2, 2, 2});
  list.queue_texture_op(output::UploadRegion{px, tex, 6, 6, 2, 2});
  list.queue_texture_op(output::UploadRegion{px, tex, 0, 0, 5, 5});  // covers the first and the band's rows
  gfx->submit(list);
  const auto& recipe = *gfx->recipes()[tex];
  // The band's image is a region write of its own, not covered by the others.
  ASSERT_EQ(recipe.regions.size(), 3u);
  EXPECT_EQ(recipe.regions[0].w, 8u);
  EXPECT_EQ(recipe.regions[0].h, 4u);
  EXPECT_EQ(recipe.regions[1].x, 6u);
  EXPECT_EQ(recipe.regions[2].w, 5u);
  EXPECT_TRUE(recipe.texts.empty());
  EXPECT_EQ(at(slot(tex), 4, 4), (Px{7, 7, 7, 7}));
  // A text band covering an earlier one replaces it.
  band.top = 2, band.band_width = 4, band.band_height = 2;
  list.queue_texture_op(band);
  band.top = 0, band.band_width = 8, band.band_height = 8;
  list.queue_texture_op(band);
  gfx->submit(list);
  ASSERT_EQ(gfx->recipes()[tex]->texts.size(), 1u);
  EXPECT_EQ(gfx->recipes()[tex]->texts[0].band_height, 8u);
  // Free, then a new upload in the same list: a new texture with a fresh recipe.
  list.free_texture(tex);
  const auto again = list.register_rgba(2, 2, output::SlotKind::Generated, nullptr, flat(2, 2, GREEN));
  EXPECT_EQ(again, tex);
  gfx->submit(list);
  EXPECT_TRUE(gfx->recipes()[tex]->regions.empty());
  EXPECT_EQ(gfx->textures()[tex].width, 2u);
}

// After a lost device every texture is built again from what the renderer
// kept: each texel of an uploaded sheet, of a clear one and of a region
// written into a sheet later comes back as it was.
TEST_F(GfxTest, ALostDeviceGetsBackEveryTexelOfItsTextures) {
  // The loss destroys the renderer's device: this one gets a device of its own,
  // so that the process's shared device stays whole for the tests after it.
  auto own = gpu::create_gles_headless_device();
  ASSERT_TRUE(own) << own.error().message;
  gfx = std::make_unique<Gfx>(*own, gpu::Format::Rgba8Unorm);
  gfx->headless_present = 1;
  std::vector<std::uint8_t> sheet;
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      const bool clear = x >= 40 || y >= 24;
      sheet.insert(sheet.end(), {std::uint8_t(x * 4), std::uint8_t(y * 8), std::uint8_t(x ^ y),
                                 std::uint8_t(clear ? 0 : 255 - x)});
    }
  const auto drawn = list.register_rgba(64, 32, output::SlotKind::AnmTexture, nullptr,
                                        std::make_shared<const std::vector<std::uint8_t>>(sheet));
  const auto clear = list.register_rgba(16, 16, output::SlotKind::AnmTexture, nullptr, flat(16, 16, {0, 0, 0, 0}));
  std::vector<std::uint8_t> block;
  for (std::uint8_t v = 0; v < 10 * 4; ++v) block.insert(block.end(), {std::uint8_t(200 + v), v, 7, 128});
  list.queue_texture_op(output::UploadRegion{block, drawn, 3, 5, 10, 4});
  present();
  const RgbaImage drawn_before = slot(drawn), clear_before = slot(clear);
  ASSERT_EQ(drawn_before.pixels.size(), sheet.size());
  EXPECT_EQ(at(drawn_before, 4, 5), (Px{201, 1, 7, 128}));
  gfx->force_loss_frame = gfx->frame_count() + 1;
  present();
  ASSERT_TRUE(gfx->lost());
  present();  // rebuilt first
  ASSERT_FALSE(gfx->lost());
  EXPECT_EQ(gfx->device_generation(), 1u);
  EXPECT_EQ(slot(drawn).pixels, drawn_before.pixels);
  EXPECT_EQ(slot(clear).pixels, clear_before.pixels);
}

// Pipelines are made when a frame first draws with them, at every render
// scale: a renderer that has drawn nothing holds none. After a lost device the
// new one is given the same pipelines before its first frame, and a pipeline
// first drawn with after the loss is made on the new device and draws.
// The game frame's target is made when the frame is first drawn, read or
// shown, at the scale of that moment; a renderer that never shows the game
// frame (the launcher's) holds none. Texture work alone does not make it.
TEST(GfxFrameTarget, IsMadeWhenTheFrameIsFirstDrawnReadOrShown) {
  struct Case {
    const char* name;
    std::uint32_t scale;
    std::uint64_t made;  // textures the first use adds
    void (*use)(Gfx&);
  };
  const Case cases[] = {
      {"a presented frame", 1, 2,  // and its depth target
       [](Gfx& g) {
         output::DrawList list;
         list.push(output::Present{});
         g.submit(list);
       }},
      {"a presented frame at 2x", 2, 2,
       [](Gfx& g) {
         output::DrawList list;
         list.push(output::Present{});
         g.submit(list);
       }},
      {"a read-back", 1, 1, [](Gfx& g) { ASSERT_TRUE(g.read_back_frame()); }},
      {"a scaling blit into the window", 1, 1,
       [](Gfx& g) {
         auto view = g.device().create_texture({"window", {200, 150}, gpu::Format::Rgba8Unorm,
                                                gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC});
         auto enc = g.device().create_encoder();
         g.blit_scaled(*enc, view, 200, 150);
         g.device().queue().submit(enc->finish());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = gpu::create_gles_headless_device();
    ASSERT_TRUE(device) << device.error().message;
    Gfx gfx(*device, gpu::Format::Rgba8Unorm);
    gfx.headless_present = 1;
    gfx.render_scale = c.scale;
    auto textures = [&] { return gfx.device().resource_report().value().textures; };
    output::DrawList list;
    list.queue_texture_op(output::UploadRgba{flat(4, 4, GREEN), 3, 4, 4});
    gfx.submit(list);
    const std::uint64_t before = textures();
    EXPECT_EQ(before, 2u) << "slot 0's white texel and slot 3";
    c.use(gfx);
    EXPECT_EQ(textures(), before + c.made);
    const auto frame = gfx.read_back_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 640 * c.scale);
    EXPECT_EQ(frame->height, 480 * c.scale);
    EXPECT_EQ(textures(), before + c.made);
  }
}

TEST(GfxPipelines, AreMadeOnFirstUseAndALostDeviceMakesTheSameAgain) {
  for (const std::uint32_t scale : {1u, 2u}) {
    SCOPED_TRACE(scale);
    auto device = gpu::create_gles_headless_device();
    ASSERT_TRUE(device) << device.error().message;
    Gfx gfx(*device, gpu::Format::Rgba8Unorm);
    gfx.headless_present = 1;
    gfx.render_scale = scale;
    auto made = [&] { return gfx.device().resource_report().value(); };
    EXPECT_EQ(made().pipelines, 0u);
    EXPECT_EQ(made().programs, 0u);

    output::DrawList list;
    auto present = [&] {
      list.push(output::Present{});
      gfx.submit(list);
    };
    present();  // an empty frame draws no quad
    const auto empty = made().pipelines;
    // The frame target is first made at the scale it is drawn at: no box
    // filter enlarges an old one.
    EXPECT_EQ(empty, 0u);
    rect(list, 0, 0, 320, 480, GREEN);
    present();
    EXPECT_EQ(made().pipelines, empty + 1);
    rect(list, 0, 0, 320, 480, GREEN);
    present();
    const gpu::ResourceReport before_loss = made();
    EXPECT_EQ(before_loss.pipelines, empty + 1);

    gfx.force_loss_frame = gfx.frame_count() + 1;
    present();
    ASSERT_TRUE(gfx.lost());
    present();  // rebuilt first, then an empty frame
    ASSERT_FALSE(gfx.lost());
    ASSERT_EQ(gfx.device_generation(), 1u);
    EXPECT_EQ(made().pipelines, before_loss.pipelines);
    EXPECT_EQ(made().programs, before_loss.programs);

    rect(list, 0, 0, 320, 480, GREEN);
    rect(list, 0, 0, 640, 480, RED, 0, 1);  // additive: first drawn on the new device
    present();
    EXPECT_EQ(made().pipelines, before_loss.pipelines + 1);
    const auto img = gfx.read_back_frame();
    ASSERT_TRUE(img) << img.error().message;
    EXPECT_EQ(at(*img, 100 * scale, 200 * scale), (Px{255, 255, 0, 255}));
    EXPECT_EQ(at(*img, 500 * scale, 200 * scale), (Px{255, 0, 0, 255}));
  }
}

TEST_F(GfxTest, RegionWriteClippedAtTheRightEdgeKeepsItsRows) {
  const auto tex = list.register_rgba(8, 2, output::SlotKind::Generated, nullptr, flat(8, 2, {0, 0, 0, 0}));
  // 4×2 block at x = 6: only its first two columns fit. Rows are 1 1 2 2 / 3 3 4 4.
  std::vector<std::uint8_t> px;
  for (std::uint8_t v : {1, 1, 2, 2, 3, 3, 4, 4}) px.insert(px.end(), {v, v, v, 255});
  list.queue_texture_op(output::UploadRegion{px, tex, 6, 0, 4, 2});
  gfx->submit(list);
  auto img = slot(tex);
  EXPECT_EQ(at(img, 7, 0)[0], 1);
  EXPECT_EQ(at(img, 6, 1)[0], 3) << "the second row starts at the block's own row length";
  EXPECT_EQ(gfx->recipes()[tex]->regions.at(0).w, 2u);
}

TEST(GfxDeath, DrawingATextureFreedBeforeItsPresentEndsThroughThePanicPath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Gfx gfx(testing::shared_device(), gpu::Format::Rgba8Unorm);
        gfx.headless_present = 1;
        output::DrawList list;
        const auto tex = list.register_rgba(1, 1, output::SlotKind::Generated, nullptr, pixels({1, 2, 3, 4}));
        rect(list, 0, 0, 10, 10, WHITE, tex);
        list.free_texture(tex);  // stamped between the quad and its Present
        list.push(output::Present{});
        gfx.submit(list);
      },
      ::testing::ExitedWithCode(101), "freed texture");
}

}  // namespace
}  // namespace velk::render::gfx_tests
