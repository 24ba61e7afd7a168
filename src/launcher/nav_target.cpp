#include "launcher/nav_target.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace velk {

std::uint32_t launcher_target_hash(const LauncherTarget& target) {
  const std::string d = describe(target);
  return ImHashStr(d.data(), d.size(), ImHashStr("launcher target"));
}

NavResponse nav_target(Launcher& l, Painter& painter, PointRect rect, const LauncherTarget& target) {
  NavResponse r;
  const ImGuiID id = launcher_target_hash(target);
  const ImRect bb(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1));
  ImGui::ItemSize(bb);
  bool over = false;
  if (ImGui::ItemAdd(bb, id)) {
    // The row's own controls are drawn over it: a press that one of them
    // takes (they come later in the frame) is theirs, so the row lets them
    // take the active id from it and counts a click only when it kept it.
    ImGuiContext& g = *GImGui;
    over = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
           ImGui::IsMouseHoveringRect(bb.Min, bb.Max);
    r.hovered = over && (g.ActiveId == 0 || g.ActiveId == id);
    if (over && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) ImGui::SetActiveID(id, ImGui::GetCurrentWindow());
    if (g.ActiveId == id) {
      ImGui::KeepAliveID(id);
      g.ActiveIdAllowOverlap = true;
      if (g.IO.MouseDown[ImGuiMouseButton_Left]) {
        r.held = true;
      } else {
        r.clicked = over;
        ImGui::ClearActiveID();
      }
    }
  }
  register_nav_target(l, target, over, false);
  const bool focused = l.input_mode == InputMode::Keys && l.focus && *l.focus == target;
  const bool hovered = l.input_mode == InputMode::Pointer && l.hovered_target && *l.hovered_target == target;
  paint_row_frame(painter, rect, focused, hovered, r.held, 4.0f);
  if (l.scroll_to_focus && focused) ImGui::ScrollToRect(ImGui::GetCurrentWindow(), bb);
  if (r.clicked) l.focus = target;
  return r;
}

}  // namespace velk
