#include <imgui.h>

#include <gtest/gtest.h>

#include <memory>

#include "velk/render/galley_layout.hpp"

namespace velk::render::galley_layout_tests {
namespace {

struct Context {
  std::shared_ptr<ImGuiContext> ctx{ImGui::CreateContext(), [](ImGuiContext* c) { ImGui::DestroyContext(c); }};
  Context() {
    ImGui::SetCurrentContext(ctx.get());
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().Fonts->AddFontDefault();
    ImGui::GetIO().Fonts->Build();
  }
};

TEST(GalleyLayout, RowsSizesAndInk) {
  Context c;
  const TextLayoutFn layout = imgui_text_layout(*c.ctx);
  const Rgba white{255, 255, 255, 255};
  const TextStyle style{TextFont::Serif, 26};  // no serif family here: the first font

  GalleyRef one = layout("Hello world", style, white, 0);
  ASSERT_EQ(one->rows.size(), 1u);
  EXPECT_GT(one->width, 0);
  EXPECT_FLOAT_EQ(one->height, 26);
  EXPECT_EQ(one->size, 26);
  // The ink lies inside the layout box.
  EXPECT_GE(one->ink.x0, 0);
  EXPECT_LE(one->ink.x1, one->width + 1);
  EXPECT_GT(one->ink.y1, one->ink.y0);

  // Wrapped just short of the whole: two rows at the space, no trailing blank.
  GalleyRef two = layout("Hello world", style, white, one->width - 1);
  ASSERT_EQ(two->rows.size(), 2u);
  EXPECT_EQ(two->rows[0].text, "Hello");
  EXPECT_EQ(two->rows[1].text, "world");
  EXPECT_FLOAT_EQ(two->rows[1].y, 26);
  EXPECT_FLOAT_EQ(two->height, 52);
  EXPECT_LT(two->width, one->width);

  // A word wider than the wrap width keeps its own row; newlines always break.
  EXPECT_EQ(layout("Hello", style, white, 2)->rows.size(), 1u);
  EXPECT_EQ(layout("a\nb\n", style, white, 0)->rows.size(), 3u);
  GalleyRef empty = layout("", style, white, 0);
  EXPECT_TRUE(empty->rows.empty());
  EXPECT_EQ(empty->height, 0);
}

TEST(GalleyLayout, PaintIntoDrawsEveryShape) {
  Context c;
  Painter painter(2.0f, imgui_text_layout(*c.ctx));
  painter.fill({0, 0, 10, 10}, Rgba{10, 10, 10, 128});
  painter.stroke({0, 0, 10, 10}, Rgba{10, 10, 10, 255}, 1);
  painter.text(5, 5, painter.layout("Hi", {}, {}), Rgba{255, 255, 255, 255});
  ImGui::GetIO().DisplaySize = ImVec2(100, 100);
  ImGui::NewFrame();
  ImDrawList& list = *ImGui::GetForegroundDrawList();
  const int before = list.VtxBuffer.Size;
  paint_into(painter, *c.ctx, list);
  // A fill (4), a stroke (at least 8) and two glyphs (8).
  EXPECT_GE(list.VtxBuffer.Size - before, 20);
  ImGui::EndFrame();
}

}  // namespace
}  // namespace velk::render::galley_layout_tests

namespace velk::render::galley_layout_tests {
namespace {

TEST(GalleyLayout, GradientsAndImagesBecomeQuadsWithTheirColoursAndTexture) {
  Context c;
  Painter painter(1.0f, imgui_text_layout(*c.ctx));
  const Rgba page{23, 12, 13, 255};
  painter.vertical_gradient({0, 10, 100, 38}, page, Rgba{});
  int tex = 0;
  painter.image({0, 0, 50, 50}, &tex, {0.25f, 0, 0.75f, 0.5f});
  painter.image({0, 0, 50, 50}, nullptr, {});  // no texture: nothing
  ASSERT_EQ(painter.shapes().size(), 2u);
  ImGui::GetIO().DisplaySize = ImVec2(100, 100);
  ImGui::NewFrame();
  ImDrawList& list = *ImGui::GetForegroundDrawList();
  const int before = list.VtxBuffer.Size;
  paint_into(painter, *c.ctx, list);
  ASSERT_EQ(list.VtxBuffer.Size - before, 8);
  const ImDrawVert* v = &list.VtxBuffer[before];
  // Top corners opaque page colour, bottom ones transparent.
  EXPECT_EQ(v[0].col, IM_COL32(23, 12, 13, 255));
  EXPECT_EQ(v[1].col, IM_COL32(23, 12, 13, 255));
  EXPECT_EQ(v[2].col, 0u);
  EXPECT_EQ(v[3].col, 0u);
  EXPECT_FLOAT_EQ(v[4].uv.x, 0.25f);
  EXPECT_FLOAT_EQ(v[6].uv.x, 0.75f);
  bool named = false;
  for (const ImDrawCmd& cmd : list.CmdBuffer) named = named || (cmd.TextureId == &tex && cmd.ElemCount == 6);
  EXPECT_TRUE(named);
  ImGui::EndFrame();
}

}  // namespace
}  // namespace velk::render::galley_layout_tests
