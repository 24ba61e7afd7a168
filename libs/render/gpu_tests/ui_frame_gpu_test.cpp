// A screen frame drawn offscreen on llvmpipe and read back.
#include <imgui.h>

#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/overlay_ui.hpp"
#include "velk/render/ui_frame.hpp"

namespace velk::render {
namespace {

constexpr PageColour PAGE{16, 8, 10, 255};

std::array<std::uint8_t, 4> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

TEST(UiFrameGpu, OffscreenFrameReadsBackThePageAndATranslucentFill) {
  auto device = testing::shared_device();
  ASSERT_TRUE(device);
  OverlayUi ui;
  auto image = render_ui_frame_offscreen(*device, 64, 32, PAGE, [&](gpu::CommandEncoder& enc, const OverlayTarget& t) {
    render_overlay_ui(ui, enc, t, [](ImDrawList& list) {
      list.AddRectFilled(ImVec2(32, 0), ImVec2(64, 32), IM_COL32(255, 255, 255, 128));
    });
  });
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->width, 64u);
  ASSERT_EQ(image->height, 32u);
  EXPECT_EQ(pixel(*image, 4, 4), PAGE);
  // Half white over the page colour.
  const auto mixed = pixel(*image, 48, 16);
  EXPECT_NEAR(mixed[0], 16 + (255 - 16) * 128 / 255, 2);
  EXPECT_NEAR(mixed[1], 8 + (255 - 8) * 128 / 255, 2);
  EXPECT_NEAR(mixed[2], 10 + (255 - 10) * 128 / 255, 2);

  // A frame too large for the device is refused, not drawn.
  EXPECT_FALSE(render_ui_frame_offscreen(*device, 0, 32, PAGE, {}));
  EXPECT_FALSE(render_ui_frame_offscreen(*device, device->info().limits.max_texture_dimension_2d + 1, 1, PAGE, {}));
}

// Headless window frames come back in one kept picture: after each resize it
// has the window's new size and holds only this frame's page colour.
TEST(UiFrameGpu, HeadlessWindowFramesFollowEveryResize) {
  auto device = testing::shared_device();
  ASSERT_TRUE(device);
  Gfx gfx(device, gpu::Format::Rgba8Unorm);
  gfx.headless_window_frames = true;
  const struct {
    std::uint32_t width, height;
    PageColour page;
  } frames[] = {{64, 32, PAGE}, {64, 32, {200, 100, 50, 255}}, {80, 8, {1, 2, 3, 255}}, {30, 50, {9, 90, 9, 255}}};
  for (const auto& f : frames) {
    gfx.resize_surface(f.width, f.height);
    ASSERT_TRUE(render_ui_frame_window(gfx, f.page, {}));
    ASSERT_TRUE(gfx.last_window_frame && *gfx.last_window_frame);
    const RgbaImage& image = **gfx.last_window_frame;
    ASSERT_EQ(image.width, f.width);
    ASSERT_EQ(image.height, f.height);
    ASSERT_EQ(image.pixels.size(), std::size_t{f.width} * f.height * 4);
    std::size_t other = 0;
    for (std::uint32_t y = 0; y < f.height; ++y)
      for (std::uint32_t x = 0; x < f.width; ++x) other += pixel(image, x, y) != f.page;
    EXPECT_EQ(other, 0u) << f.width << "x" << f.height;
  }
}

}  // namespace
}  // namespace velk::render

#include "velk/render/galley_layout.hpp"
#include "velk/render/ui_fonts.hpp"

namespace velk::render {
namespace {

// A frame laid out in points at 2 pixels per point: a recorded fill and an
// image from a registered texture land on the right pixels.
TEST(UiFrameGpu, PointsAtAFramebufferScaleAndARegisteredTexture) {
  auto device = testing::shared_device();
  ASSERT_TRUE(device);
  OverlayUi ui = new_overlay_ui_context(UiLanguage::English, std::nullopt);
  ImGuiPainter painter(*device, gpu::Format::Rgba8Unorm);
  // A 2 x 1 texture: red, then green.
  auto tex = device->create_texture({"picture", {2, 1}, gpu::Format::Rgba8Unorm,
                                     gpu::texture_usage::SAMPLED | gpu::texture_usage::COPY_DST});
  const std::uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
  device->queue().write_texture(*tex, {0, 0}, {2, 1}, {texels, 8}, 8);
  void* id = painter.add_texture(*device, tex);
  ASSERT_EQ(id, tex.get());

  Painter recorded(2.0f, imgui_text_layout(*ui.context));
  recorded.fill({0, 0, 8, 8}, Rgba{255, 255, 255, 255});
  recorded.image({16, 0, 32, 8}, id, {0.5f, 0, 1, 1});  // the green half, stretched
  auto image = render_ui_frame_offscreen(*device, 64, 32, PAGE, [&](gpu::CommandEncoder& enc, const OverlayTarget& t) {
    std::lock_guard guard(imgui_context_lock());
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ui.context.get());
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(32, 16);
    io.DisplayFramebufferScale = ImVec2(2, 2);
    io.DeltaTime = 1.0f / 60.0f;
    painter.prepare_atlas(*device, *io.Fonts);
    ImGui::NewFrame();
    paint_into(recorded, *ui.context, *ImGui::GetForegroundDrawList());
    ImGui::Render();
    painter.draw(enc, t, *ImGui::GetDrawData());
    ImGui::SetCurrentContext(prev);
  });
  ASSERT_TRUE(image) << image.error();
  // 8 points are 16 pixels.
  EXPECT_EQ(pixel(*image, 15, 15), (PageColour{255, 255, 255, 255}));
  EXPECT_EQ(pixel(*image, 17, 4), PAGE);
  const auto green = pixel(*image, 48, 8);
  EXPECT_LT(green[0], 40);
  EXPECT_GT(green[1], 200);
  // A removed texture's commands are skipped.
  painter.remove_texture(id);
}

// Glyphs baked between frames rebuild the atlas, often into the same memory at
// the same size. Two contexts see the same texts frame by frame: one keeps its
// painter, the other draws each frame with a new one, and the pictures match.
TEST(UiFrameGpu, ARebuiltAtlasIsUploadedAgainEvenInTheSameMemory) {
  auto device = testing::shared_device();
  ASSERT_TRUE(device);
  struct Side {
    OverlayUi ui = new_overlay_ui_context(UiLanguage::English, std::nullopt);
    UiFonts fonts{std::nullopt};
    int rebuilds = 0;
  } kept_side, fresh_side;
  ImGuiPainter kept(*device, gpu::Format::Rgba8Unorm);
  auto frame = [&](Side& side, ImGuiPainter& painter, std::string_view text, float px) {
    auto image = render_ui_frame_offscreen(*device, 320, 40, PAGE, [&](gpu::CommandEncoder& enc, const OverlayTarget& t) {
      std::lock_guard guard(imgui_context_lock());
      ImGuiContext* prev = ImGui::GetCurrentContext();
      ImGui::SetCurrentContext(side.ui.context.get());
      ImGuiIO& io = ImGui::GetIO();
      io.DisplaySize = ImVec2(320, 40);
      io.DeltaTime = 1.0f / 60.0f;
      if (side.fonts.needs_rebuild() && side.fonts.rebuild(*io.Fonts)) ++side.rebuilds;
      ImFont* font = side.fonts.font_for(TextFont::Proportional, px, text);
      ImGui::NewFrame();
      ImGui::GetForegroundDrawList()->AddText(font, px, ImVec2(4, 4), IM_COL32(255, 255, 255, 255), text.data(),
                                              text.data() + text.size());
      ImGui::Render();
      painter.prepare_atlas(*device, *io.Fonts, ImGui::GetDrawData());
      painter.draw(enc, t, *ImGui::GetDrawData());
      ImGui::SetCurrentContext(prev);
    });
    EXPECT_TRUE(image) << image.error();
    return image ? image->pixels : std::vector<std::uint8_t>{};
  };
  // Each text brings new glyphs or a new size, baked before the next frame.
  const std::pair<std::string_view, float> texts[] = {
      {"Lantern Vigil", 14}, {"Grüße, Ärger", 14}, {"Ωμέγα", 14}, {"Жёлтый", 20}, {"Čas běží", 20}, {"Lantern", 14},
  };
  for (const auto& [text, px] : texts) {
    for (int i = 0; i < 2; ++i) {
      ImGuiPainter fresh(*device, gpu::Format::Rgba8Unorm);
      const std::vector<std::uint8_t> a = frame(kept_side, kept, text, px), b = frame(fresh_side, fresh, text, px);
      EXPECT_EQ(a, b) << text << " at " << px << ", frame " << i;
    }
  }
  EXPECT_GT(kept_side.rebuilds, 3);
  EXPECT_EQ(kept.atlas_uploads(), static_cast<std::uint32_t>(kept_side.rebuilds));
}

}  // namespace
}  // namespace velk::render
