// The overlay painter drawing a UI frame offscreen on llvmpipe, and the
// hitbox pass's slot.
#include <imgui.h>

#include <gtest/gtest.h>

#include <mutex>

#include "gpu_fixture.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/hitbox_pass.hpp"
#include "velk/render/overlay_ui.hpp"

namespace velk::render {
namespace {

using namespace gpu;

// Draws a small UI frame offscreen and sorts its lit pixels into a rectangle, two text labels and
// strays, then checks when the painter uploads its font atlas and when it is replaced. Drawn
// carries the pixels together with the label boxes measured during the same frame, so the picture
// check needs no fixed glyph shapes. The OverlayUi is passed from draw to draw, and its painter
// and context are the state under test. A second test covers how the hitbox pass fills its overlay
// slot.
constexpr std::uint32_t W = 160, H = 64;

struct Drawn {
  std::vector<std::uint8_t> pixels;
  // The positions are fixed and the sizes are filled in while drawing. At font size 16 the labels
  // take rows 24 to 40 and 44 to 60, so their boxes stay apart and inside the 64 rows.
  ImVec2 ja_pos{8, 24}, ru_pos{8, 44}, ja_size, ru_size;
};

// The format goes only into the OverlayTarget; the texture itself is Rgba8Unorm in every call.
Drawn draw(OverlayUi& ui, Format format = Format::Rgba8Unorm) {
  auto device = testing::shared_device();
  auto target = device->create_texture({"overlay target", {W, H}, Format::Rgba8Unorm,
                                        texture_usage::RENDER_ATTACHMENT | texture_usage::COPY_SRC});
  auto enc = device->create_encoder();
  // Clearing to black first, in the same encoder, means that a pixel with any colour must come
  // from the overlay.
  enc->begin_render_pass({{target, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}}, std::nullopt})->end();
  Drawn d;
  const OverlayTarget t{*device, device->queue(), target, W, H, {0, 0, W, H}, format};
  // The callback runs during this call with an ImGui context current, which GetFont needs, and
  // stores the label sizes in d.
  render_overlay_ui(ui, *enc, t, [&](ImDrawList& list) {
    list.AddRectFilled(ImVec2(10, 4), ImVec2(30, 14), IM_COL32(255, 0, 0, 255));
    ImFont* font = ImGui::GetFont();
    list.AddText(font, 16, d.ja_pos, IM_COL32(255, 255, 255, 255), "設定を保存");
    list.AddText(font, 16, d.ru_pos, IM_COL32(0, 255, 0, 255), "Сохранить");
    // Measured with the font and size used for drawing. The huge width limit and the wrap width of
    // 0 keep the label on one line.
    d.ja_size = font->CalcTextSizeA(16, 1e9f, 0, "設定を保存");
    d.ru_size = font->CalcTextSizeA(16, 1e9f, 0, "Сохранить");
  });
  device->queue().submit(enc->finish());
  d.pixels = testing::read_texture(*device, target);
  return d;
}

// A failed ASSERT here leaves only this helper, so the calling test goes on after it.
void expect_picture(const Drawn& d) {
  ASSERT_EQ(d.pixels.size(), std::size_t{W} * H * 4);
  // Allows one pixel of slack for smoothed glyph edges: with a box starting at x = 8, pixel 7
  // still counts as inside and pixel 6 does not.
  auto inside = [](ImVec2 p, ImVec2 s, std::uint32_t x, std::uint32_t y) {
    return x + 1 >= p.x && y + 1 >= p.y && x <= p.x + s.x && y <= p.y + s.y;
  };
  int ja = 0, ru = 0, stray = 0;
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::uint8_t* p = &d.pixels[(std::size_t{y} * W + x) * 4];
      // The rectangle has whole-pixel corners, so columns 10 to 29 and rows 4 to 13 must be pure
      // red. Colour spilling past them counts as stray.
      const bool rect = x >= 10 && x < 30 && y >= 4 && y < 14;
      if (rect) {
        ASSERT_EQ(p[0], 255) << x << "," << y;
        ASSERT_EQ(p[1], 0);
        ASSERT_EQ(p[2], 0);
        continue;
      }
      const bool lit = p[0] || p[1] || p[2];
      if (!lit) continue;
      if (inside(d.ja_pos, d.ja_size, x, y)) {
        ++ja;
      } else if (inside(d.ru_pos, d.ru_size, x, y)) {
        ++ru;
      } else {
        ++stray;
      }
    }
  }
  EXPECT_GT(ja, 40);
  EXPECT_GT(ru, 40);
  EXPECT_EQ(stray, 0);
}

// The current ImGui context is global, so it is swapped under the lock and put back before
// returning. The reference points at the atlas of the context ui holds at the time.
ImFontAtlas& atlas_of(OverlayUi& ui) {
  std::lock_guard lock(imgui_context_lock());
  ImGuiContext* prev = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ui.context.get());
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ImGui::SetCurrentContext(prev);
  return atlas;
}

// The atlas keeps only its 8-bit pixels once uploaded; a new painter (after a
// reset) uploads it from them again.
TEST(OverlayPainter, DrawsARectangleAndJapaneseAndRussianLabelsAlsoAfterAReset) {
  ASSERT_TRUE(testing::shared_device());
  OverlayUi ui = new_overlay_ui_context(UiLanguage::Japanese, std::nullopt);
  const Drawn first = draw(ui);
  expect_picture(first);
  ASSERT_TRUE(ui.painter);
  EXPECT_EQ(ui.painter->atlas_uploads(), 1u);
  const ImFontAtlas& atlas = atlas_of(ui);
  EXPECT_EQ(atlas.TexPixelsRGBA32, nullptr) << "the 32-bit copy is freed after the upload";
  EXPECT_NE(atlas.TexPixelsAlpha8, nullptr);
  const Drawn again = draw(ui);
  EXPECT_EQ(ui.painter->atlas_uploads(), 1u);  // an unchanged atlas is not uploaded again
  EXPECT_EQ(atlas.TexPixelsRGBA32, nullptr);
  EXPECT_EQ(again.pixels, first.pixels);
  // New font definitions rebuild the atlas, which goes up again.
  install_overlay_fonts(*ui.context, std::nullopt);
  expect_picture(draw(ui));
  EXPECT_EQ(ui.painter->atlas_uploads(), 2u);
  reset_overlay_ui(ui);
  EXPECT_FALSE(ui.painter);
  const Drawn after = draw(ui);
  // Equal pixels show that the new painter's upload, made from the kept 8-bit atlas, matches the
  // first one.
  EXPECT_EQ(after.pixels, first.pixels);
  // Another target format: a new painter (and context) for it.
  const ImGuiPainter* before = ui.painter.get();
  // Holding a copy keeps the old context alive, so a new one cannot turn up at the same address
  // and look unchanged.
  const auto context = ui.context;
  draw(ui, Format::Bgra8Unorm);
  ASSERT_TRUE(ui.painter);
  EXPECT_NE(ui.painter.get(), before);
  EXPECT_EQ(ui.painter->format(), Format::Bgra8Unorm);
  EXPECT_NE(ui.context, context);
}

TEST(HitboxSlot, SetHitboxPassReplacesSlotTwo) {
  auto device = testing::shared_device();
  ASSERT_TRUE(device);
  Gfx gfx(device, Format::Rgba8Unorm);
  gfx.set_hitbox_pass(1);
  auto* first = overlay_cast<HitboxPass>(*gfx.overlays[2]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->mode, 1);
  EXPECT_EQ(first->ui.fonts, 0);
  // Replacing the slot's pass ends the use of `first`; the slot has to be cast again to reach the
  // new one.
  gfx.set_hitbox_pass(2);
  auto* second = overlay_cast<HitboxPass>(*gfx.overlays[2]);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->mode, 2);
  EXPECT_FALSE(gfx.overlays[0]);
  // With nothing collected the pass makes no painter.
  auto target = device->create_texture({"t", {8, 8}, Format::Rgba8Unorm, texture_usage::RENDER_ATTACHMENT});
  auto enc = device->create_encoder();
  // The pass is called directly and the encoder is never submitted, since only the absence of a
  // painter matters here.
  second->render(*enc, {*device, device->queue(), target, 8, 8, {0, 0, 8, 8}, Format::Rgba8Unorm});
  EXPECT_FALSE(second->ui.painter);
  gfx.reset_overlays();
}

}  // namespace
}  // namespace velk::render
