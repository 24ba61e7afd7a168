/*
 * Runs nav_target inside real ImGui frames, without a window or renderer, to check how pointer and
 * touch input turn into hover, click and focus. Ui owns the ImGui context and draws the same two
 * rows each frame: Play from y 0 to 40 and vsync from 40 to 80. The launcher carries hover and
 * focus between frames, so the tests are sequences of frames in a fixed order.
 */
#include <imgui.h>

#include <gtest/gtest.h>

#include "launcher/nav_target.hpp"
#include "velk/render/galley_layout.hpp"

namespace velk {
namespace {

using Kind = LauncherTarget::Kind;

struct Ui {
  std::shared_ptr<ImGuiContext> ctx{ImGui::CreateContext(), [](ImGuiContext* c) { ImGui::DestroyContext(c); }};
  Ui() {
    // ImGui makes a new context current by itself only if there is none yet, so it is selected
    // here explicitly.
    ImGui::SetCurrentContext(ctx.get());
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from reading or writing its ini file.
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    // No renderer backend prepares the font atlas, so it is built before the first NewFrame.
    io.Fonts->Build();
    io.DisplaySize = ImVec2(400, 300);
    io.DeltaTime = 1.0f / 60.0f;
  }
  // One frame: the pointer at (x, y), the button down or up; two rows drawn.
  std::vector<NavResponse> frame(Launcher& l, float x, float y, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    Painter painter(1.0f, render::imgui_text_layout(*ctx));
    // Each frame registers its targets anew; without the clearing, two frames would leave four
    // targets instead of two.
    l.frame_targets.clear();
    l.hovered_target.reset();
    std::vector<NavResponse> out;
    out.push_back(nav_target(l, painter, {0, 0, 400, 40}, LauncherTarget::of(Kind::Play)));
    out.push_back(nav_target(l, painter, {0, 40, 400, 80}, LauncherTarget::row("vsync")));
    shapes = painter.shapes().size();
    ImGui::End();
    ImGui::EndFrame();
    return out;
  }
  std::size_t shapes = 0;
};

TEST(LauncherNavTarget, HashIsTheDescriptionsAndDiffersByPayload) {
  EXPECT_EQ(launcher_target_hash(LauncherTarget::row("a")), launcher_target_hash(LauncherTarget::row("a")));
  EXPECT_NE(launcher_target_hash(LauncherTarget::row("a")), launcher_target_hash(LauncherTarget::row("b")));
  EXPECT_NE(launcher_target_hash(LauncherTarget::row("a")), launcher_target_hash(LauncherTarget::action("a")));
}

TEST(LauncherNavTarget, HoverAndClickByPointer) {
  Ui ui;
  Launcher l;
  // ImGui finds the window under the pointer from the windows of the frame before, so hover needs
  // a second frame.
  ui.frame(l, 10, 60, false);
  ui.frame(l, 10, 60, false);
  EXPECT_EQ(l.hovered_target, LauncherTarget::row("vsync"));
  ASSERT_EQ(l.frame_targets.size(), 2u);
  EXPECT_EQ(ui.shapes, 1u);  // the hover fill under the pointer
  EXPECT_FALSE(l.focus.has_value());
  // A click is reported on release, hence one frame with the button down and one with it up.
  ui.frame(l, 10, 60, true);
  auto r = ui.frame(l, 10, 60, false);
  EXPECT_TRUE(r[1].clicked);
  EXPECT_EQ(l.focus, LauncherTarget::row("vsync"));

  // Touch: no hover, but the tap still focuses.
  l.input_mode = InputMode::Touch;
  ui.frame(l, 10, 20, true);
  r = ui.frame(l, 10, 20, false);
  EXPECT_FALSE(l.hovered_target.has_value());
  EXPECT_TRUE(r[0].clicked);
  EXPECT_EQ(l.focus, LauncherTarget::of(Kind::Play));
}

}  // namespace
}  // namespace velk
