// The port HUD and hitbox passes drawn on llvmpipe over a filled target.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cmath>

#include "app/screenshot.hpp"
#include "platform/overlay/port_hud.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/render/hitbox_pass.hpp"
#include "velk/render/overlay_ui.hpp"
#include "velk/render/ui_frame.hpp"
#include "velk/testing/output_file.hpp"
#include "headless_gfx.hpp"

namespace velk::hud_hitbox_gpu_tests {
namespace {

using render::HitboxShape;
constexpr render::PageColour PAGE{10, 40, 70, 255};

std::shared_ptr<render::gpu::Device> gles() {
  auto d = testing::headless_device();
  return d ? *d : nullptr;
}

// One frame of the pass over the page colour; the game picture at `picture`
// (the whole target when its width is 0).
render::RgbaImage draw(render::gpu::Device& device, render::OverlayPass& pass, std::uint32_t w, std::uint32_t h,
                       render::PictureRect picture = {}) {
  auto img = render::render_ui_frame_offscreen(
      device, w, h, PAGE, [&](render::gpu::CommandEncoder& enc, const render::OverlayTarget& t) {
        render::OverlayTarget target = t;
        if (picture.width > 0) target.picture = picture;
        pass.render(enc, target);
      });
  EXPECT_TRUE(img) << (img ? "" : img.error());
  return img ? std::move(*img) : render::RgbaImage{};
}

const std::uint8_t* px(const render::RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  return &img.pixels[(std::size_t{y} * img.width + x) * 4];
}

bool page(const std::uint8_t* p) { return p[0] == PAGE[0] && p[1] == PAGE[1] && p[2] == PAGE[2]; }

// A premultiplied colour over the page: c + page × (1 − a).
void expect_over_page(const std::uint8_t* p, render::Rgba c, const char* what) {
  const float k = 1.0f - c.a / 255.0f;
  EXPECT_NEAR(p[0], c.r + PAGE[0] * k, 2) << what;
  EXPECT_NEAR(p[1], c.g + PAGE[1] * k, 2) << what;
  EXPECT_NEAR(p[2], c.b + PAGE[2] * k, 2) << what;
}

HitboxShape box(float x0, float y0, float x1, float y1, std::uint8_t kind) {
  return {{x0, y0, x1, y0, x1, y1, x0, y1}, kind};
}

TEST(HitboxGpu, ShapesBlendOverThePictureAndNothingElseChanges) {
  auto device = gles();
  ASSERT_TRUE(device);
  render::HitboxPass pass(2);
  // A bullet and a laser inside the play area, an enemy's reduced box cut at its left edge.
  pass.shapes = {box(100, 100, 160, 140, render::hitbox_kind::BULLET),
                 box(200, 300, 260, 360, render::hitbox_kind::LASER),
                 box(-50, 10, 20, 60, render::hitbox_kind::ENEMY_REDUCED)};
  // Letterboxed at twice the size in a wider target.
  const render::PictureRect picture{80, 0, 1280, 960};
  const render::RgbaImage img = draw(*device, pass, 1440, 960, picture);
  ASSERT_EQ(img.width, 1440u);
  EXPECT_EQ(pass.frames_run(), 1u);
  auto screen = [&](float x, float y) { return std::pair{(x + 32) * 2 + 80, (y + 16) * 2}; };
  const auto [bx, by] = screen(130, 120);
  expect_over_page(px(img, bx, by), {70, 11, 11, 70}, "bullet fill");
  const auto [lx, ly] = screen(230, 330);
  expect_over_page(px(img, lx, ly), {70, 16, 60, 70}, "laser fill");
  const auto [ex, ey] = screen(10, 35);
  expect_over_page(px(img, ex, ey), {50, 43, 8, 50}, "enemy fill");
  // Left of the play area the cut box leaves the picture alone.
  const auto [cx, cy] = screen(-10, 35);
  EXPECT_TRUE(page(px(img, cx, cy)));
  // Outside every shape (with a pixel for the outlines) nothing changed.
  int changed_outside = 0;
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      bool inside = false;
      for (const HitboxShape& s : pass.shapes) {
        const auto [x0, y0] = screen(s.corners[0], s.corners[1]);
        const auto [x1, y1] = screen(s.corners[4], s.corners[5]);
        inside = inside || (x + 2.0f >= x0 && x <= x1 + 2.0f && y + 2.0f >= y0 && y <= y1 + 2.0f);
      }
      if (!inside && !page(px(img, x, y))) ++changed_outside;
    }
  }
  EXPECT_EQ(changed_outside, 0);
}

TEST(HitboxGpu, AnEarlyOutRunsNoUiFrame) {
  auto device = gles();
  ASSERT_TRUE(device);
  render::HitboxPass off(0);
  off.shapes = {box(0, 0, 100, 100, render::hitbox_kind::BULLET)};
  render::HitboxPass empty(2);
  for (render::HitboxPass* p : {&off, &empty}) {
    const render::RgbaImage img = draw(*device, *p, 64, 48);
    EXPECT_EQ(p->frames_run(), 0u);
    EXPECT_FALSE(p->ui.painter);  // not even a renderer was made
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) ASSERT_TRUE(page(&img.pixels[i]));
  }
  PortHudPass hud(UiLanguage::English, std::nullopt, false);
  draw(*device, hud, 64, 48);
  EXPECT_EQ(hud.frames_run(), 0u);
  EXPECT_FALSE(hud.ui.painter);
}

TEST(HitboxGpu, MoreShapesThanSixteenBitIndicesReachAreAllDrawn) {
  auto device = gles();
  ASSERT_TRUE(device);
  render::HitboxPass pass(2);
  // Full pools tessellate to about 52,000 vertices here (16 a filled box);
  // 4,200 boxes of 5 × 5 on a grid over the play area pass 65,536, so the
  // toolkit splits the list and the painter must honour the vertex offsets.
  for (std::size_t i = 0; i < 4200; ++i) {
    const float x = static_cast<float>(i % 60) * 6, y = static_cast<float>(i / 60) * 6;
    pass.shapes.push_back(box(x + 1, y + 1, x + 6, y + 6, render::hitbox_kind::BULLET));
  }
  const render::RgbaImage img = draw(*device, pass, 640, 480);
  {
    std::lock_guard lock(render::imgui_context_lock());
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(pass.ui.context.get());
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    EXPECT_GT(data->TotalVtxCount, 65536);
    ImGui::SetCurrentContext(prev);
  }
  int missing = 0;
  for (const HitboxShape& s : pass.shapes) {
    const auto x = static_cast<std::uint32_t>(s.corners[0] + 2.5f + 32);
    const auto y = static_cast<std::uint32_t>(s.corners[1] + 2.5f + 16);
    if (page(px(img, x, y))) ++missing;
  }
  EXPECT_EQ(missing, 0);
}

PortHudState all_five(float w, float h) {
  PortHudState s;
  s.area = {0, 0, w, h};
  s.input_corner = 0;
  s.input_word = 0x0081;
  s.input_opacity = 0.8f;
  s.now_playing = "Now playing: Lantern Night";
  s.caption = "Paused";
  s.paused = true;
  s.notice = "Could not save score.dat: No space left on device";
  const float bx = (w - 200) / 2;
  const std::uint8_t ids[] = {2, 0, 1, 3};
  for (int i = 0; i < 4; ++i) s.buttons[i] = {ids[i], bx + 52.0f * i, 8, 44, 44};
  return s;
}

TEST(PortHudGpu, TheInputBoxBlendsOverThePictureAndTheRestStays) {
  auto device = gles();
  ASSERT_TRUE(device);
  PortHudPass pass(UiLanguage::English, std::nullopt, false);
  pass.state.area = {0, 0, 640, 480};
  pass.state.input_corner = 3;
  pass.state.input_opacity = 1;
  const render::RgbaImage img = draw(*device, pass, 640, 480);
  EXPECT_EQ(pass.frames_run(), 1u);
  // u = 15: the box from (488.5, 421.5) to (632.5, 472.5), black at 0.55 with its keys and pad.
  expect_over_page(px(img, 492, 470), {0, 0, 0, 140}, "input box");
  for (std::uint32_t y = 0; y < 480; ++y) {
    for (std::uint32_t x = 0; x < 640; ++x) {
      const bool inside = x >= 487 && x <= 634 && y >= 420 && y <= 474;
      if (!inside) {
        ASSERT_TRUE(page(px(img, x, y))) << x << "," << y;
      }
    }
  }
}

TEST(PortHudGpu, AfterADeviceLossThePassIsRebuiltWithItsFonts) {
  auto device = gles();
  ASSERT_TRUE(device);
  PortHudPass pass(UiLanguage::Japanese, std::nullopt, false);
  EXPECT_EQ(pass.ui.fonts, 1);
  pass.state = all_five(640, 480);
  const render::RgbaImage first = draw(*device, pass, 640, 480);
  ImGuiContext* before = pass.ui.context.get();
  pass.reset();
  auto again = gles();
  ASSERT_TRUE(again);
  const render::RgbaImage second = draw(*again, pass, 640, 480);
  EXPECT_NE(pass.ui.context.get(), before);
  const auto names = render::overlay_font_names(*pass.ui.context);
  EXPECT_NE(std::find(names.begin(), names.end(), std::string(render::FONT_UI_SANS)), names.end());
  EXPECT_EQ(second.pixels, first.pixels);
  // now_playing brings the fonts to an English pass as well, on every rebuild.
  PortHudPass english(UiLanguage::English, std::nullopt, true);
  english.state = all_five(640, 480);
  english.reset();
  draw(*again, english, 640, 480);
  const auto en = render::overlay_font_names(*english.ui.context);
  EXPECT_NE(std::find(en.begin(), en.end(), std::string(render::FONT_UI_SANS)), en.end());
}

void write_png(const render::RgbaImage& img, const char* name) {
  auto png = encode_png(img.pixels, img.width, img.height, PngColor::Rgb);
  ASSERT_TRUE(png);
  const std::filesystem::path file = testing::output_file(name);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  EXPECT_TRUE(std::filesystem::exists(file));
}

// Pictures of the two passes for a look by eye, written to the build folder.
TEST(OverlayPictures, PortHudAndHitboxes) {
  auto device = gles();
  ASSERT_TRUE(device);
  PortHudPass hud(UiLanguage::English, std::nullopt, true);
  hud.state = all_five(1280, 720);
  write_png(draw(*device, hud, 1280, 720), "port-hud.png");

  render::HitboxPass pass(2);
  using namespace render::hitbox_kind;
  pass.shapes = {
      box(150, 80, 198, 120, ENEMY), box(162, 92, 186, 108, ENEMY_SECOND), box(158, 87, 190, 113, ENEMY_REDUCED),
      box(60, 40, 84, 64, ENEMY),
  };
  // Three lasers, one turned.
  pass.shapes.push_back({{40, 200, 340, 200, 340, 206, 40, 206}, LASER});
  pass.shapes.push_back({{300, 60, 306, 60, 306, 300, 300, 300}, LASER});
  pass.shapes.push_back({{60, 400, 250, 210, 256, 216, 66, 406}, LASER});
  for (int i = 0; i < 24; ++i) {
    const float x = 40 + 13.0f * i, y = 150 + 20 * std::sin(i * 0.5f);
    pass.shapes.push_back(box(x, y, x + 5, y + 5, BULLET));
  }
  pass.shapes.push_back(box(152, 340, 232, 420, GRAZE));
  pass.shapes.push_back(box(162, 350, 222, 410, PLAYER_SECOND));
  pass.shapes.push_back(box(190, 378, 194, 382, PLAYER));
  write_png(draw(*device, pass, 1280, 960), "hitboxes.png");
}

}  // namespace
}  // namespace velk::hud_hitbox_gpu_tests
