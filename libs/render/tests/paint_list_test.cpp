/*
 * Checks the path from recorded shapes to ImGui vertices. A Painter first stores shapes and their
 * points without drawing, and paint_into later replays them into a draw list. The recording test
 * uses a made-up text layout and needs no ImGui context, while the painting test needs a live one
 * and an open frame. Colours are premultiplied when recorded, and their conversion for ImGui is
 * tested apart.
 */
#include <imgui.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "velk/render/galley_layout.hpp"
#include "velk/render/paint_list.hpp"

namespace velk::render::paint_list_tests {
namespace {

// Owns an ImGui context and makes it current. Fonts must be built and a display size set before
// NewFrame, and clearing IniFilename keeps ImGui from reading or writing a settings file.
struct Context {
  std::shared_ptr<ImGuiContext> ctx{ImGui::CreateContext(), [](ImGuiContext* c) { ImGui::DestroyContext(c); }};
  Context() {
    ImGui::SetCurrentContext(ctx.get());
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().Fonts->AddFontDefault();
    ImGui::GetIO().Fonts->Build();
    ImGui::GetIO().DisplaySize = ImVec2(200, 100);
  }
};

// Lays every text out as size/2 points per byte, one row.
GalleyRef fixed_layout(const std::string& text, TextStyle style, Rgba colour, float) {
  auto g = std::make_shared<Galley>();
  g->text = text;
  g->colour = colour;
  g->font = style.font;
  g->size = style.size;
  g->width = static_cast<float>(text.size()) * style.size / 2;
  g->height = style.size;
  // Empty text gets no row but still has the height of its font size.
  if (!text.empty()) g->rows.push_back({text, 0, 0, g->width, style.size});
  return g;
}

TEST(PaintList, RecordsEveryOverlayShapeWithItsPoints) {
  Painter p(1.0f, fixed_layout);
  const Rgba white{255, 255, 255, 255};
  p.circle({10, 20}, 5, white);
  p.ring({10, 20}, 6, white, 2);
  p.line({0, 0}, {4, 8}, white, 2);
  p.triangle({0, 0}, {4, 0}, {4, 4}, white);
  const std::vector<PointXY> quad{{0, 0}, {8, 0}, {8, 8}, {0, 8}};
  p.path(quad, white, 1, true);
  p.push_clip({1, 2, 3, 4});
  // Records the text and also returns its galley, so the measured size can be checked below.
  const GalleyRef g = p.text_at(3, 4, "OK", {TextFont::Proportional, 19.8f}, white);
  p.pop_clip();

  ASSERT_EQ(p.shapes().size(), 8u);
  using K = Shape::Kind;
  const std::vector<K> kinds{K::Circle, K::Ring, K::Line, K::ConvexFill, K::PathStroke, K::PushClip, K::Text, K::PopClip};
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(p.shapes()[i].kind, kinds[i]) << i;
  // For a circle or ring the rect's first corner holds the centre, and the radius is kept apart.
  EXPECT_EQ(p.shapes()[0].rect.x0, 10);
  EXPECT_EQ(p.shapes()[0].radius, 5);
  EXPECT_EQ(p.shapes()[1].stroke, 2);
  EXPECT_EQ(p.shapes()[2].rect, (PointRect{0, 0, 4, 8}));
  const auto tri = p.points(p.shapes()[3]);
  ASSERT_EQ(tri.size(), 3u);
  EXPECT_EQ(tri[2], (PointXY{4, 4}));
  // The path's corners follow the triangle's in the shared store.
  const auto path = p.points(p.shapes()[4]);
  ASSERT_EQ(path.size(), 4u);
  EXPECT_EQ(path[1], (PointXY{8, 0}));
  EXPECT_TRUE(p.shapes()[4].closed);
  EXPECT_TRUE(p.points(p.shapes()[0]).empty());
  // Text at its exact size, with the measured width.
  EXPECT_FLOAT_EQ(g->size, 19.8f);
  // Two bytes at 19.8 / 2 each make 19.8.
  EXPECT_FLOAT_EQ(g->width, 19.8f);
  EXPECT_EQ(p.shapes()[6].rect, (PointRect{3, 4, 3 + 19.8f, 4 + 19.8f}));
  p.clear();
  EXPECT_TRUE(p.shapes().empty());
  p.triangle({0, 0}, {1, 0}, {1, 1}, white);
  // The seven points recorded earlier, three and four, would make this 7 if they were still
  // stored.
  EXPECT_EQ(p.shapes()[0].first, 0u);  // the point store was emptied too
}

// Each channel becomes channel * 255 / alpha, rounded: with alpha 178, 89 gives 127.5 and so 128,
// and 42 gives 60. Alpha 0 must be handled apart, since it can't be divided by.
TEST(PaintList, StraightColourUndoesThePremultiplication) {
  struct Case {
    Rgba in;
    std::uint32_t out;
  };
  const Case cases[] = {
      {{255, 120, 160, 255}, IM_COL32(255, 120, 160, 255)},
      {{4, 4, 4, 4}, IM_COL32(255, 255, 255, 4)},
      {{89, 42, 56, 178}, IM_COL32(128, 60, 80, 178)},
      {{0, 0, 0, 0}, 0},
      {{200, 0, 0, 0}, 0},          // nothing shows at alpha 0
      {{255, 10, 0, 100}, IM_COL32(255, 26, 0, 100)},  // an out-of-range channel stays at 255
  };
  for (const Case& c : cases) EXPECT_EQ(straight_colour(c.in), c.out) << int(c.in.r) << "," << int(c.in.a);
}

TEST(PaintList, PaintIntoDrawsOverlayShapesAndBalancesClips) {
  Context c;
  Painter p(1.0f, imgui_text_layout(*c.ctx));
  const Rgba white{255, 255, 255, 255};
  // The foreground list belongs to the frame, so all painting happens between NewFrame and
  // EndFrame. The three parts below add to the same list, which is why vertices are compared with
  // a count taken just before.
  ImGui::NewFrame();
  ImDrawList& list = *ImGui::GetForegroundDrawList();
  const int cmds = list.CmdBuffer.Size;
  auto verts = [&] { return list.VtxBuffer.Size; };

  int before = verts();
  p.circle({50, 50}, 10, white);
  p.ring({50, 50}, 12, white, 2);
  p.line({0, 0}, {10, 10}, white, 2);
  p.triangle({0, 0}, {10, 0}, {10, 10}, white);
  const std::vector<PointXY> quad{{20, 20}, {30, 20}, {30, 30}, {20, 30}};
  p.convex(quad, white);
  p.path(quad, white, 1, false);
  paint_into(p, *c.ctx, list);
  EXPECT_GT(verts() - before, 40);

  // Degenerate shapes draw nothing.
  p.clear();
  before = verts();
  // In turn: no radius, a negative radius, no line width, and too few points for an area.
  p.circle({1, 1}, 0, white);
  p.ring({1, 1}, -3, white, 2);
  p.line({0, 0}, {1, 1}, white, 0);
  const std::vector<PointXY> two{{0, 0}, {1, 1}};
  p.convex(two, white);
  paint_into(p, *c.ctx, list);
  EXPECT_EQ(verts(), before);

  // A clip cuts what follows and is popped again, also when left open.
  p.clear();
  p.push_clip({10, 10, 40, 40});
  p.circle({20, 20}, 5, white);
  p.pop_clip();
  p.pop_clip();  // unmatched: ignored
  // Left open on purpose, so paint_into has to close it itself.
  p.push_clip({0, 0, 5, 5});
  p.circle({2, 2}, 1, white);
  paint_into(p, *c.ctx, list);
  bool clipped = false;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    // ImGui's ClipRect holds left, top, right and bottom, so x and z are the clip's 10 and 40. A
    // command without elements would prove nothing about the circle.
    if (cmd.ClipRect.x == 10 && cmd.ClipRect.z == 40 && cmd.ElemCount > 0) clipped = true;
  }
  EXPECT_TRUE(clipped);
  EXPECT_EQ(list._ClipRectStack.Size, 1);  // back to the frame's own clip
  EXPECT_GE(list.CmdBuffer.Size, cmds);
  ImGui::EndFrame();
}

}  // namespace
}  // namespace velk::render::paint_list_tests
