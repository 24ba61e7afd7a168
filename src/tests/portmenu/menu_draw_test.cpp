// The pause page pieces as the toolkit receives them, without a GPU: the
// vertices of the backdrop and of the focus glow, and the cards that must
// not react to the pointer.
#include <gtest/gtest.h>

#include <imgui.h>

#include <mutex>

#include "fixed_text.hpp"
#include "portmenu/pause_page.hpp"
#include "portmenu/pause_pieces.hpp"
#include "settings/settings.hpp"
#include "velk/render/galley_layout.hpp"
#include "velk/render/overlay_ui.hpp"

namespace velk::portmenu {
namespace {

// A toolkit context with its default font, one full-screen window per frame.
class Toolkit {
 public:
  // The lock is taken before the context is touched. As the first member it is also destroyed
  // last, so the destructor body restores the previous context while still holding it.
  Toolkit() : lock_(render::imgui_context_lock()) {
    prev_ = ImGui::GetCurrentContext();
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~Toolkit() {
    ImGui::DestroyContext(ctx_);
    // Destroying the current context leaves none current, so the one found at construction is put
    // back for whoever uses ImGui next. It may be null.
    ImGui::SetCurrentContext(prev_);
  }
  // Opens the frame and the window that the tests draw into. The default position is ImGui's value
  // for a missing mouse. Calls to list() belong between begin() and end(), since the draw list is
  // that of the current window.
  void begin(ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX)) {
    ImGui::GetIO().MousePos = mouse;
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
  }
  ImDrawList& list() { return *ImGui::GetWindowDrawList(); }
  void end() {
    ImGui::End();
    ImGui::Render();
  }

 private:
  std::lock_guard<std::mutex> lock_;
  ImGuiContext* prev_ = nullptr;
  ImGuiContext* ctx_ = nullptr;
};

// Sixteen vertices form a grid of 4 by 4, and its nine cells of two triangles each need 9 x 6 = 54
// indices. For the rectangle 100, 50 to 500, 450 the inner grid lines lie 60 inside the edges: x
// at 160 and 440, y at 110 and 390.
TEST(MenuDraw, SoftPanelIsSixteenVerticesFadingFromAlpha90ToNothing) {
  Toolkit tk;
  tk.begin();
  ImDrawList& list = tk.list();
  // Counting starts from the current sizes, so anything already in the window's list does not
  // matter.
  const int v0 = list.VtxBuffer.Size, i0 = list.IdxBuffer.Size;
  paint_soft_panel(list, PointRect{100, 50, 500, 450});
  ASSERT_EQ(list.VtxBuffer.Size - v0, 16);
  EXPECT_EQ(list.IdxBuffer.Size - i0, 54);
  int inner = 0, clear = 0;
  for (int i = v0; i < list.VtxBuffer.Size; ++i) {
    const ImDrawVert& v = list.VtxBuffer[i];
    const unsigned alpha = (v.col >> IM_COL32_A_SHIFT) & 0xFF;
    // Of the sixteen grid points twelve touch an outer edge and must be clear; the four others
    // carry the full colour. Exact comparison works because the coordinates are whole numbers.
    const bool border = v.pos.x == 100 || v.pos.x == 500 || v.pos.y == 50 || v.pos.y == 450;
    if (border) {
      EXPECT_EQ(alpha, 0u);
      ++clear;
    } else {
      EXPECT_EQ(v.col, IM_COL32(0, 0, 0, 90));
      EXPECT_TRUE(v.pos.x == 160 || v.pos.x == 440);
      EXPECT_TRUE(v.pos.y == 110 || v.pos.y == 390);
      ++inner;
    }
  }
  EXPECT_EQ(inner, 4);
  EXPECT_EQ(clear, 12);
  tk.end();
}

TEST(MenuDraw, FocusGlowBlendsItsEdgeColoursAndAddsTheAccentBar) {
  Toolkit tk;
  tk.begin();
  render::Painter p = testing::fixed_painter();
  paint_focus_glow(p, PointRect{0, 0, 200, 50}, 4);
  ImDrawList& list = tk.list();
  // The glow is only collected in the painter so far; paint_into is what adds its vertices to the
  // list. The size can therefore be noted after paint_focus_glow but must be noted before
  // paint_into.
  const int v0 = list.VtxBuffer.Size;
  render::paint_into(p, *ImGui::GetCurrentContext(), list);
  ASSERT_GE(list.VtxBuffer.Size - v0, 8);
  const ImU32 left = render::straight_colour({32, 31, 33, 41}), right = render::straight_colour({8, 8, 8, 10});
  // The glow's quad comes first, so its four vertices are checked by side: x = 0 has the left
  // colour, the others the right one.
  for (int i = v0; i < v0 + 4; ++i) {
    const ImDrawVert& v = list.VtxBuffer[i];
    EXPECT_EQ(v.col, v.pos.x == 0 ? left : right) << v.pos.x;
  }
  // The bar: 4 wide, 0.6 of the height, centred, in the accent colour.
  const ImU32 accent = render::straight_colour(menu_colour::HEADING);
  // The bar is recognised by its lower right corner: 0.6 of 50 is 30, centred between y = 10 and y
  // = 40, and the width ends at x = 4.
  bool bar = false;
  for (int i = v0 + 4; i < list.VtxBuffer.Size; ++i)
    if (list.VtxBuffer[i].col == accent && list.VtxBuffer[i].pos.x == 4 && list.VtxBuffer[i].pos.y == 40) bar = true;
  EXPECT_TRUE(bar);
  tk.end();
}

TEST(MenuDraw, InertCardsAndCardsUnderAConfirmationSendNoHover) {
  Toolkit tk;
  render::Painter p = testing::fixed_painter();
  MenuModel model = MenuModel::create(Settings::built_in(), false);
  model.input_kind = InputKind::Pointer;
  MenuContext ctx;
  MenuFrameLayout layout;
  PageRects rects;
  const PageContext page{ctx, model, layout, rects, UiLanguage::English};
  const PauseMetrics m = pause_metrics(LayoutMode::Side, 1, 14);
  // The first row is the control, with a hover expected. The other two change one value each, the
  // inert flag or the confirmation index, and must silence the same pointer on the same card.
  struct Case {
    bool inert;
    std::uint8_t confirm;
    bool hover;
  } cases[] = {{false, 2, true}, {true, 2, false}, {false, 1, false}};
  for (const Case& c : cases) {
    model.confirm = c.confirm;
    std::vector<MenuAction> actions;
    // The window exists after one frame; the pointer hovers in the second.
    for (int frame = 0; frame < 2; ++frame) {
      // Cleared in both frames, as are the actions, so the checks below see only what the second
      // frame produced.
      model.pending_hover = HoverTarget{};
      // The point 100, 60 lies inside the card, which spans 0, 20 to 400, 108.
      tk.begin(ImVec2(100, 60));
      MenuUi ui{p, nullptr, false, {}};
      CardArgs a;
      a.card = a.content = PointRect{0, 20, 400, 108};
      a.item = QuickItem::Resume;
      a.metrics = &m;
      a.row_text = m.row_text;
      a.inert = c.inert;
      actions.clear();
      draw_item_card(ui, page, a, actions);
      ui.flush();
      tk.end();
    }
    EXPECT_EQ(model.pending_hover.kind == HoverTarget::Kind::PauseItem, c.hover) << c.inert << " " << int(c.confirm);
    // No button is pressed, so hovering alone must not trigger the card.
    EXPECT_TRUE(actions.empty());
  }
}

}  // namespace
}  // namespace velk::portmenu
