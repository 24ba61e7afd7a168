/*
 * Indents a body inside an ImGui group, with the least widget height at zero while the gap is
 * laid.
 */
#include "launcher/section_strip.hpp"

#include <imgui.h>

#include <cmath>

#include "imui/temp_data.hpp"

namespace velk {

void section_strip(float indent, float saved, float content_width, const std::function<void()>& body) {
  imui::set_min_interact_height(0);
  // An indent of 10.3 gives 329.6, rounded to 330, so 10.3125.
  const float gap = std::round(indent * 32.0f) / 32.0f;
  ImGui::Dummy(ImVec2(gap, 0));
  ImGui::SameLine(0, 0);
  ImGui::BeginGroup();
  section_body_begin(saved, content_width);
  body();
  ImGui::EndGroup();
}

void section_body_begin(float saved, float content_width) {
  imui::set_min_interact_height(saved);
  ImGui::Dummy(ImVec2(content_width, 0));
}

}  // namespace velk
