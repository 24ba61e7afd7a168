// The touch layout editor's frame.
#include "platform/overlay/touch_editor.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/overlay/touch_overlay.hpp"
#include "velk/render/galley_layout.hpp"

namespace velk {

namespace {

using render::PointRect;
using render::PointXY;
using render::Rgba;

// Premultiplied like the result of touch_white: 89 in all four channels is white at alpha 89.
constexpr Rgba DIM{0, 0, 0, 90}, AREA_OUTLINE{89, 89, 89, 89}, SELECTED{202, 194, 209, 255},
    STRIKE{153, 153, 153, 153};

// 0.123456 becomes 1234.56, then 1235, then 0.1235.
float four_decimals(float v) { return std::round(v * 10000.0f) / 10000.0f; }

// Of Move and Stick exactly one is in use in a given mode; the other kinds are in use in both
// cases.
bool uses(TouchMoveMode mode, TouchControlKind kind) {
  if (kind == TouchControlKind::Move) return mode != TouchMoveMode::FixedStick;
  if (kind == TouchControlKind::Stick) return mode == TouchMoveMode::FixedStick;
  return true;
}

// The kind's value is the index, so the name table must keep the enum's order.
std::string_view kind_name(TouchControlKind k) { return TOUCH_CONTROL_NAMES[static_cast<std::size_t>(k)]; }

// Reads ImGui's last submitted item, so call it directly after the widget it is meant for.
std::array<float, 4> item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return {a.x, a.y, b.x, b.y};
}

}  // namespace

// The first count_ slots hold the fingers in order of arrival, and slots 0 and 1 are the pair that
// take_zoom measures.
void TouchPinch::on_touch(std::uint64_t id, TouchPhaseCode phase, float x, float y) {
  std::size_t i = 0;
  while (i < count_ && fingers_[i].id != id) ++i;
  if (phase == TouchPhaseCode::Start) {
    // A second Start of a known finger, or one finger too many, is dropped. Later events of a
    // dropped finger find no slot and are ignored.
    if (i < count_ || count_ >= fingers_.size()) return;
    fingers_[count_++] = {id, {x, y}};
    if (count_ <= 2) last_distance_.reset();  // a new pair
    return;
  }
  if (i == count_) return;
  if (phase == TouchPhaseCode::Move) {
    fingers_[i].at = {x, y};
    return;
  }
  // A phase other than Start and Move removes the finger. Closing the gap keeps the order of
  // arrival, so when one of the pair lifts, the third finger joins it.
  std::copy(fingers_.begin() + static_cast<std::ptrdiff_t>(i) + 1, fingers_.begin() + static_cast<std::ptrdiff_t>(count_),
            fingers_.begin() + static_cast<std::ptrdiff_t>(i));
  --count_;
  // The pair changed. Measuring the new pair against the old distance would make the zoom jump; a
  // later finger's end leaves the pair alone.
  if (i < 2) last_distance_.reset();
}

// Each call measures against the one before: 200 then 250 pixels gives 1.25, and 250 again gives
// 1. Call it once a frame and multiply the results.
float TouchPinch::take_zoom() {
  if (count_ < 2) {
    last_distance_.reset();
    return 1.0f;
  }
  const float dx = fingers_[1].at.x - fingers_[0].at.x, dy = fingers_[1].at.y - fingers_[0].at.y;
  const float d = std::sqrt(dx * dx + dy * dy);
  const std::optional<float> last = last_distance_;
  last_distance_ = d;
  // The negated test catches a NaN as well as a zero distance, which would otherwise be the
  // divisor.
  if (!last || !(*last > 0) || !std::isfinite(d)) return 1.0f;
  return d / *last;
}

// Fingers still down are forgotten too; their moves count for nothing until a new Start.
void TouchPinch::clear() {
  count_ = 0;
  last_distance_.reset();
}

// Edits go to this copy, so the touch input keeps its own layout until the caller takes the one in
// a Saved result.
TouchEditor TouchEditor::open(const TouchInput& input, bool side_left) {
  TouchEditor e;
  e.layout = input.layout;
  e.area = input.area;
  e.opacity = input.opacity;
  e.move_mode = input.move_mode;
  e.side_left = side_left;
  return e;
}

// The pointer leads into the current orientation's list: don't keep it over a change of area or a
// replacement of the list.
TouchControl* TouchEditor::entry(TouchControlKind kind) {
  for (TouchControl& c : current_list())
    if (c.kind == kind) return &c;
  return nullptr;
}

// Gives copies, so a change must go through entry().
std::vector<TouchControl> TouchEditor::controls() const {
  const auto& list = area.landscape() ? layout.landscape : layout.portrait;
  std::vector<TouchControl> out;
  for (const TouchControl& c : list)
    if (uses(move_mode, c.kind)) out.push_back(c);
  // The move zone comes first and the rest keep their order. show() draws forwards, with the zone
  // at the bottom, and takes the pointer backwards, with the zone last.
  std::stable_partition(out.begin(), out.end(), [](const TouchControl& c) { return c.kind == TouchControlKind::Move; });
  return out;
}

void TouchEditor::normalise_entry(TouchControlKind kind) {
  TouchControl* e = entry(kind);
  if (!e) return;
  if (kind == TouchControlKind::Move) {
    // The size goes first because the limits of the centre come from it: a width of 0.4 keeps x
    // within 0.2 and 0.8, and a width of 1 leaves only 0.5.
    e->w = std::clamp(e->w, 0.1f, 1.0f);
    e->h = std::clamp(e->h, 0.1f, 1.0f);
    e->x = std::clamp(e->x, e->w / 2.0f, 1.0f - e->w / 2.0f);
    e->y = std::clamp(e->y, e->h / 2.0f, 1.0f - e->h / 2.0f);
  } else {
    // Stored where it is shown: a control pushed past an edge comes back inside.
    const TouchRect r = touch_button_rect(area, *e);
    // The centre is in window pixels and is stored as a fraction of the area: with area.x 100 and
    // a width of 800, 500 becomes 0.5.
    e->x = (r.cx - area.x) / area.w;
    e->y = (r.cy - area.y) / area.h;
  }
  e->x = four_decimals(e->x);
  e->y = four_decimals(e->y);
  e->w = four_decimals(e->w);
  e->h = four_decimals(e->h);
}

// Runs in a fixed order: drag, pinch, drawing, then the editor window. A drag or pinch is
// therefore seen in the same frame, a change made in the window in the next one.
TouchEditResult TouchEditor::show(ImGuiContext& ui, UiLanguage lang, float ppp, float zoom) {
  ImGuiContext* prev = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(&ui);
  // Written so that a NaN also becomes 1; the scale is a divisor below.
  if (!(ppp > 0)) ppp = 1;
  const ImGuiIO& io = ImGui::GetIO();
  const std::vector<TouchControl> listed = controls();
  // From window pixels to ImGui's points: a centre at 300 pixels is at 150 with 2 pixels per
  // point.
  auto rect_pt = [&](const TouchControl& c) {
    TouchRect r = touch_button_rect(area, c);
    r.cx /= ppp, r.cy /= ppp, r.hw /= ppp, r.hh /= ppp;
    return r;
  };

  // Interaction: an invisible canvas over the screen with one drag area per
  // control, the buttons before the move zone so that they take the pointer.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  // NoBringToFrontOnFocus matters here: the canvas fills the screen, and a press on it must not
  // lift it over the editor window.
  ImGui::Begin("##touch edit canvas", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove);
  ImGui::PushID("touch edit");
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    const TouchRect r = rect_pt(*it);
    ImGui::SetCursorScreenPos(ImVec2(r.cx - r.hw, r.cy - r.hh));
    const std::string name(kind_name(it->kind));
    // ImGui does not accept an item of zero size, hence at least one point each way. The kind's
    // name serves as the item's id.
    ImGui::InvisibleButton(name.c_str(), ImVec2(std::max(2 * r.hw, 1.0f), std::max(2 * r.hh, 1.0f)));
    if (ImGui::IsItemActivated() || ImGui::IsItemClicked()) selected = static_cast<std::uint8_t>(it->kind);
    // A threshold of 0 replaces ImGui's usual drag distance, so the control follows the pointer at
    // once.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
      selected = static_cast<std::uint8_t>(it->kind);
      if (TouchControl* e = entry(it->kind)) {
        // The centre goes to the pointer: 250 points at 2 pixels per point are 500 pixels, which
        // is 0.5 in an area that starts at 100 and is 800 wide.
        e->x = (io.MousePos.x * ppp - area.x) / area.w;
        e->y = (io.MousePos.y * ppp - area.y) / area.h;
        normalise_entry(it->kind);
      }
    }
  }
  ImGui::PopID();
  ImGui::End();

  // Pinch on the selected control.
  if (selected != NONE && zoom != 1.0f && std::isfinite(zoom)) {
    const auto kind = static_cast<TouchControlKind>(selected);
    // The selected kind may have no entry in this orientation's list; the pinch then does nothing.
    if (TouchControl* e = entry(kind)) {
      if (kind == TouchControlKind::Move) {
        e->w = std::clamp(zoom * e->w, 0.1f, 1.0f);
        e->h = std::clamp(zoom * e->h, 0.1f, 1.0f);
      } else {
        const bool stick = kind == TouchControlKind::Stick;
        // Here w is a size in millimetres, not a fraction, and h follows it. A button of 20 at
        // zoom 1.25 becomes 25; at zoom 2 it stops at 30.
        e->w = e->h = std::clamp(zoom * e->w, stick ? 12.0f : 6.0f, stick ? 40.0f : 30.0f);
      }
      normalise_entry(kind);
    }
  }

  // Drawing, beneath the editor window.
  render::Painter p(ppp, render::imgui_text_layout(ui));
  p.fill({0, 0, io.DisplaySize.x, io.DisplaySize.y}, DIM);
  p.stroke({area.x / ppp, area.y / ppp, (area.x + area.w) / ppp, (area.y + area.h) / ppp}, AREA_OUTLINE, ppp);
  // The list is fetched again because the copies in listed predate this frame's drag and pinch.
  for (const TouchControl& listed_c : controls()) {
    const TouchControl& c = listed_c;
    const TouchRect r = rect_pt(c);
    // Even a control at opacity 0 stays visible for editing: it is drawn at 0.25, or at 0.35 ×
    // 0.25 = 0.0875 when hidden.
    const float a = (c.visible ? 1.0f : 0.35f) * std::max(c.opacity * opacity, 0.25f);
    const bool is_selected = selected == static_cast<std::uint8_t>(c.kind);
    const PointXY centre{r.cx, r.cy};
    if (c.kind == TouchControlKind::Move) {
      const PointRect box{r.cx - r.hw, r.cy - r.hh, r.cx + r.hw, r.cy + r.hh};
      p.fill(box, touch_white(0.1f * a), 6);
      p.stroke(box, touch_white(0.6f * a), 2 * ppp, 6);
      // The label is stronger than its box: 0.48 for a up to 0.3, and full from 0.625.
      const Rgba label = touch_white(std::min(1.0f, 1.6f * std::max(a, 0.3f)));
      const render::GalleyRef g = p.layout(std::string(tr(lang, "touch_move")), {render::TextFont::Proportional, 18}, label);
      if (g) p.text(r.cx - g->width / 2, r.cy - g->height / 2, g, label);
      if (is_selected) p.stroke(box, SELECTED, 3 * ppp, 6);
    } else {
      paint_touch_button(p, touch_label(lang, c.kind, 1), false, centre, r.hw, a);
      if (is_selected) p.ring(centre, r.hw + 3, SELECTED, 3);
    }
    if (!c.visible) {
      // The stroke reaches 0.6 × √2, about 0.85 of the radius, so it ends inside a round control's
      // outline.
      p.line({r.cx - 0.6f * r.hw, r.cy - 0.6f * r.hh}, {r.cx + 0.6f * r.hw, r.cy + 0.6f * r.hh}, STRIKE, 2);
    }
  }
  render::paint_into(p, ui, *ImGui::GetBackgroundDrawList());

  // The editor window; its id is the same in every language.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, 8), ImGuiCond_Always, ImVec2(0.5f, 0));
  const std::string title = std::string(tr(lang, "touch_edit")) + "###touch_edit";
  ImGui::Begin(title.c_str(), nullptr,
               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoMove);
  ImGui::TextUnformatted(std::string(tr(lang, area.landscape() ? "touch_landscape" : "touch_portrait")).c_str());
  ImGui::Separator();
  // Points into the current list, so it must not be used after Reset below, which assigns that
  // list anew.
  TouchControl* sel = selected != NONE ? entry(static_cast<TouchControlKind>(selected)) : nullptr;
  if (sel) {
    const auto kind = sel->kind;
    ImGui::TextUnformatted(std::string(kind == TouchControlKind::Stick ? tr(lang, "touch_move")
                                                                       : touch_label(lang, kind, 1))
                               .c_str());
    bool changed = false;
    const float slider_width = ImGui::GetFontSize() * 12;
    if (ImGui::BeginTable("touch edit grid", 2, ImGuiTableFlags_SizingFixedFit)) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(std::string(tr(lang, "touch_size")).c_str());
      ImGui::TableNextColumn();
      if (kind == TouchControlKind::Move) {
        // The slider works on a copy in percent and the fraction is written only on a change, so
        // showing the window never alters the layout.
        float w = sel->w * 100.0f, h = sel->h * 100.0f;
        ImGui::SetNextItemWidth(slider_width);
        if (ImGui::SliderFloat("##w", &w, 10, 100, "\xE2\x86\x94 %.0f %%")) sel->w = w / 100.0f, changed = true;
        ImGui::SetNextItemWidth(slider_width);
        if (ImGui::SliderFloat("##h", &h, 10, 100, "\xE2\x86\x95 %.0f %%")) sel->h = h / 100.0f, changed = true;
      } else {
        const bool stick = kind == TouchControlKind::Stick;
        float mm = sel->w;
        ImGui::SetNextItemWidth(slider_width);
        // The same limits as for the pinch, so both ways reach the same sizes.
        if (ImGui::SliderFloat("##size", &mm, stick ? 12.0f : 6.0f, stick ? 40.0f : 30.0f, "%.0f mm"))
          sel->w = sel->h = mm, changed = true;
      }
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(std::string(tr(lang, "touch_opacity")).c_str());
      ImGui::TableNextColumn();
      float op = sel->opacity * 100.0f;
      ImGui::SetNextItemWidth(slider_width);
      if (ImGui::SliderFloat("##opacity", &op, 0, 100, "%.0f %%")) sel->opacity = op / 100.0f, changed = true;
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(std::string(tr(lang, "touch_shown")).c_str());
      ImGui::TableNextColumn();
      bool shown = sel->visible;
      if (ImGui::Checkbox("##shown", &shown)) sel->visible = shown, changed = true;
      // Taken only while a control is selected; otherwise the earlier rectangle stays.
      placed.shown = item_rect();
      ImGui::EndTable();
    }
    // A control that grew near an edge may now reach past it, so it is moved back inside.
    if (changed) normalise_entry(kind);
  } else {
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 24);
    ImGui::TextUnformatted(std::string(tr(lang, "touch_hint")).c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::Separator();
  if (ImGui::Button(std::string(tr(lang, "touch_reset")).c_str())) {
    const TouchLayout d = default_touch_layout(side_left);
    // Only the orientation on screen is reset; the other list keeps its edits.
    current_list() = area.landscape() ? d.landscape : d.portrait;
  }
  placed.reset = item_rect();
  ImGui::SameLine();
  if (ImGui::Button(std::string(tr(lang, "touch_mirror")).c_str())) mirror_touch_list(current_list());
  placed.mirror = item_rect();
  ImGui::SameLine();
  if (ImGui::Button(std::string(tr(lang, "cancel")).c_str())) result = {TouchEditState::Cancelled, std::nullopt};
  placed.cancel = item_rect();
  ImGui::SameLine();
  // The result holds a copy of both orientations' lists. It is a member, so later calls return it
  // again.
  if (ImGui::Button(std::string(tr(lang, "save")).c_str())) result = {TouchEditState::Saved, layout};
  placed.save = item_rect();
  ImGui::End();
  // The caller's context must come back, so a return added further up would have to restore it
  // too.
  ImGui::SetCurrentContext(prev);
  return result;
}

}  // namespace velk
