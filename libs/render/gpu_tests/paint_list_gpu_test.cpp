// The paint list drawn through the overlay UI on llvmpipe: more vertices than
// 16-bit indices reach, and shapes over a picture that stays where they are not.
#include <imgui.h>

#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "velk/render/galley_layout.hpp"
#include "velk/render/overlay_ui.hpp"

namespace velk::render {
namespace {

using namespace gpu;

std::vector<std::uint8_t> render_list(OverlayUi& ui, std::uint32_t w, std::uint32_t h, std::array<float, 4> clear,
                                      const std::function<void(Painter&)>& paint) {
  auto device = testing::shared_device();
  auto target = device->create_texture({"paint target", {w, h}, Format::Rgba8Unorm,
                                        texture_usage::RENDER_ATTACHMENT | texture_usage::COPY_SRC});
  auto enc = device->create_encoder();
  enc->begin_render_pass({{target, LoadOp::Clear, StoreOp::Store, {clear[0], clear[1], clear[2], clear[3]}},
                          std::nullopt})
      ->end();
  const OverlayTarget t{*device, device->queue(), target, w, h, {0, 0, float(w), float(h)}, Format::Rgba8Unorm};
  render_overlay_ui(ui, *enc, t, [&](ImDrawList& list) {
    Painter p(1.0f, imgui_text_layout(*ImGui::GetCurrentContext()));
    paint(p);
    paint_into(p, *ImGui::GetCurrentContext(), list);
  });
  device->queue().submit(enc->finish());
  return testing::read_texture(*device, target);
}

TEST(PaintListGpu, MoreThan65536VerticesLandWhereTheyBelong) {
  ASSERT_TRUE(testing::shared_device());
  constexpr std::uint32_t W = 200, H = 100;  // 20,000 one-pixel boxes of 4 vertices each
  OverlayUi ui = new_overlay_ui_context(UiLanguage::English, std::nullopt);
  const auto px = render_list(ui, W, H, {0, 0, 0, 1}, [](Painter& p) {
    for (std::uint32_t y = 0; y < H; ++y) {
      for (std::uint32_t x = 0; x < W; ++x) {
        p.fill({float(x), float(y), float(x + 1), float(y + 1)},
               Rgba{std::uint8_t(x), std::uint8_t(y), 7, 255});
      }
    }
  });
  // The toolkit split the list at the 16-bit limit with vertex offsets.
  ImGuiContext* prev = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ui.context.get());
  const ImDrawData* data = ImGui::GetDrawData();
  ASSERT_NE(data, nullptr);
  EXPECT_GT(data->TotalVtxCount, 65536);
  unsigned max_offset = 0;
  for (int n = 0; n < data->CmdListsCount; ++n)
    for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer) max_offset = std::max(max_offset, cmd.VtxOffset);
  EXPECT_GT(max_offset, 0u);
  ImGui::SetCurrentContext(prev);

  ASSERT_EQ(px.size(), std::size_t{W} * H * 4);
  int wrong = 0;
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::uint8_t* p = &px[(std::size_t{y} * W + x) * 4];
      if (p[0] != x || p[1] != y || p[2] != 7) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(PaintListGpu, ShapesBlendOverThePictureAndLeaveTheRestAlone) {
  ASSERT_TRUE(testing::shared_device());
  constexpr std::uint32_t W = 64, H = 64;
  OverlayUi ui = new_overlay_ui_context(UiLanguage::English, std::nullopt);
  const auto px = render_list(ui, W, H, {0, 0, 1, 1}, [](Painter& p) {
    p.circle({20, 20}, 10, Rgba{128, 128, 128, 128});  // white at one half
    p.ring({20, 20}, 14, Rgba{255, 255, 255, 255}, 2);
    p.push_clip({40, 40, 50, 50});
    p.fill({30, 30, 64, 64}, Rgba{0, 255, 0, 255});
    p.pop_clip();
  });
  auto at = [&](std::uint32_t x, std::uint32_t y) { return &px[(std::size_t{y} * W + x) * 4]; };
  EXPECT_NEAR(at(20, 20)[0], 128, 2);
  EXPECT_NEAR(at(20, 20)[2], 255, 2);
  EXPECT_GT(at(34, 20)[1], 64);  // on the (smoothed) ring
  EXPECT_EQ(at(45, 45)[1], 255);  // inside the clip
  int changed = 0;
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      const bool near_circle = (x - 20.0) * (x - 20.0) + (y - 20.0) * (y - 20.0) <= 17.0 * 17.0;
      const bool in_clip = x >= 40 && x < 50 && y >= 40 && y < 50;
      if (near_circle || in_clip) continue;
      const std::uint8_t* p = at(x, y);
      if (p[0] != 0 || p[1] != 0 || p[2] != 255) ++changed;
    }
  }
  EXPECT_EQ(changed, 0);
}

// The painter keeps its buffers: frame after frame each picture shows only its
// own meshes (a smaller frame leaves nothing of a larger one), buffers are made
// again only to grow, and two draws recorded into one encoder before it is
// submitted each keep their own meshes.
TEST(PaintListGpu, KeptBuffersShowEachFrameAndEachDrawOfAnEncoderItsOwnMeshes) {
  auto device = testing::shared_device();
  ASSERT_TRUE(device);
  constexpr std::uint32_t W = 32, H = 16;
  OverlayUi ui = new_overlay_ui_context(UiLanguage::English, std::nullopt);
  // `n` white boxes of 1 x 1 pixels on black, from the left edge of a row.
  auto boxes = [](int n, int row = 0) {
    return [n, row](Painter& p) {
      for (int i = 0; i < n; ++i) p.fill({float(i), float(row), float(i + 1), float(row + 1)}, Rgba{255, 255, 255, 255});
    };
  };
  // The lit pixels, or with a row, the lit pixels of that row (-1 when any other is lit).
  auto lit = [&](const std::vector<std::uint8_t>& px, int row = -1, std::uint32_t width = 32) {
    int count = 0;
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
      if (px[i] <= 128) continue;
      if (row >= 0 && i / 4 / width != static_cast<std::size_t>(row)) return -1;
      ++count;
    }
    return count;
  };
  EXPECT_EQ(lit(render_list(ui, W, H, {0, 0, 0, 1}, boxes(20))), 20);
  ASSERT_TRUE(ui.painter);
  const std::uint32_t made = ui.painter->buffers_made();
  EXPECT_EQ(made, 3u);  // vertices, indices, parameters
  EXPECT_EQ(lit(render_list(ui, W, H, {0, 0, 0, 1}, boxes(5))), 5);
  EXPECT_EQ(lit(render_list(ui, W, H, {0, 0, 0, 1}, boxes(12))), 12);
  EXPECT_EQ(ui.painter->buffers_made(), made);
  // 3000 boxes outgrow the first buffers: they grow once and still draw every box.
  const auto big = render_list(ui, 100, 30, {0, 0, 0, 1}, [](Painter& p) {
    for (int i = 0; i < 3000; ++i) p.fill({float(i % 100), float(i / 100), float(i % 100 + 1), float(i / 100 + 1)},
                                          Rgba{255, 255, 255, 255});
  });
  EXPECT_EQ(lit(big, -1, 100), 3000);
  EXPECT_LE(ui.painter->buffers_made(), made + 2);

  // Two targets drawn in one encoder, submitted together.
  auto a = device->create_texture({"first", {W, H}, Format::Rgba8Unorm,
                                   texture_usage::RENDER_ATTACHMENT | texture_usage::COPY_SRC});
  auto b = device->create_texture({"second", {W, H}, Format::Rgba8Unorm,
                                   texture_usage::RENDER_ATTACHMENT | texture_usage::COPY_SRC});
  auto enc = device->create_encoder();
  for (const auto& t : {a, b})
    enc->begin_render_pass({{t, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}}, std::nullopt})->end();
  auto into = [&](const std::shared_ptr<Texture>& tex, int n, int row) {
    const OverlayTarget t{*device, device->queue(), tex, W, H, {0, 0, float(W), float(H)}, Format::Rgba8Unorm};
    render_overlay_ui(ui, *enc, t, [&](ImDrawList& list) {
      Painter p(1.0f, imgui_text_layout(*ImGui::GetCurrentContext()));
      boxes(n, row)(p);
      paint_into(p, *ImGui::GetCurrentContext(), list);
    });
  };
  into(a, 7, 3);
  into(b, 2, 9);
  device->queue().submit(enc->finish());
  EXPECT_EQ(lit(testing::read_texture(*device, a), 3), 7);
  EXPECT_EQ(lit(testing::read_texture(*device, b), 9), 2);
}

}  // namespace
}  // namespace velk::render
