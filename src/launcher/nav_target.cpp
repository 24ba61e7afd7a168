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
  if (ImGui::ItemAdd(bb, id)) r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &r.held);
  register_nav_target(l, target, r.hovered, false);
  const bool focused = l.input_mode == InputMode::Keys && l.focus && *l.focus == target;
  const bool hovered = l.input_mode == InputMode::Pointer && l.hovered_target && *l.hovered_target == target;
  paint_row_frame(painter, rect, focused, hovered, r.held, 4.0f);
  if (l.scroll_to_focus && focused) ImGui::ScrollToRect(ImGui::GetCurrentWindow(), bb);
  if (r.clicked) l.focus = target;
  return r;
}

}  // namespace velk
