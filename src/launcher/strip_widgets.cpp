/*
 * Paints framed text buttons through the launcher's painter while Dear ImGui does the layout and
 * hit testing. A hovered button leaves its hover text in one shared slot; taking the text empties
 * the slot, and the caller can then paint it beside the pointer.
 */
#include "launcher/strip_widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

#include "imui/temp_data.hpp"
#include "launcher/paint.hpp"

namespace velk {

namespace {

constexpr float PAD_X = 8, PAD_Y = 3;
constexpr Rgba FRAME{36, 20, 23, 255};
constexpr Rgba FRAME_HOVERED{44, 24, 27, 255};
constexpr Rgba FRAME_HELD{58, 34, 38, 255};
constexpr Rgba TEXT{196, 188, 203, 255};
constexpr Rgba HOVER_BOX{12, 6, 7, 240};

// The slot has no lock, so setting and taking belong on one thread.
std::optional<std::string>& hover_slot() {
  static std::optional<std::string> slot;
  return slot;
}

}  // namespace

float strip_button_width(const Painter& p, const std::string& text) {
  return p.layout(text, STRIP_TEXT, {})->width + 2 * PAD_X;
}

float strip_button_height(const Painter& p) {
  return std::max(imui::min_interact_height(), p.layout("Ag", STRIP_TEXT, {})->height + 2 * PAD_Y);
}

StripButton strip_button(Painter& p, std::uint32_t id, const std::string& text, std::string_view hover) {
  StripButton b;
  // BeginDisabled sets this flag, so the button dims without a parameter of its own.
  const bool disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
  const Rgba text_colour = disabled ? STRIP_TEXT_DISABLED : TEXT;
  const GalleyRef g = p.layout(text, STRIP_TEXT, text_colour);
  const float h = std::max(imui::min_interact_height(), g->height + 2 * PAD_Y);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect bb(pos, ImVec2(pos.x + g->width + 2 * PAD_X, pos.y + h));
  ImGui::ItemSize(bb);
  b.rect = {bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y};
  bool held = false;
  // ItemAdd returns false for a clipped item; clicked and hovered then stay false.
  if (ImGui::ItemAdd(bb, id)) b.clicked = ImGui::ButtonBehavior(bb, id, &b.hovered, &held);
  const Rgba frame = disabled ? STRIP_BUTTON_DISABLED : held ? FRAME_HELD : b.hovered ? FRAME_HOVERED : FRAME;
  p.fill(b.rect, frame, 3);
  p.text(b.rect.x0 + PAD_X, b.rect.y0 + (h - g->height) / 2, g, text_colour);
  if (b.hovered && !hover.empty()) set_hover_text(std::string(hover));
  return b;
}

void FlowLine::next(float width) {
  if (any_) {
    const float end = ImGui::GetItemRectMax().x;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // With right_ 300, a previous end of 200 and a gap of 8, a width of 90 stays (298) and 95
    // wraps (303).
    if (end + gap + width <= right_) ImGui::SameLine();
  }
  any_ = true;
}

void set_hover_text(std::string text) { hover_slot() = std::move(text); }
// Leaves the slot empty, so a text lasts one take unless it is set again.
std::optional<std::string> take_hover_text() { return std::exchange(hover_slot(), std::nullopt); }

void paint_hover_text(Painter& p, const std::string& text) {
  if (!ImGui::GetCurrentContext() || !ImGui::IsMousePosValid()) return;
  const ImVec2 m = ImGui::GetIO().MousePos;
  const GalleyRef g = p.layout(text, STRIP_SMALL, TEXT, 360);
  const float x = m.x + 14, y = m.y + 18;
  p.fill({x - 6, y - 4, x + g->width + 6, y + g->height + 4}, HOVER_BOX, 3);
  p.text(x, y, g, TEXT);
}

}  // namespace velk
