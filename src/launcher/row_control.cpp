/*
 * Lays out, paints and handles the value control of a settings row in one immediate-mode pass.
 * settings_row picks stepper, chips or slider from the control's kind and returns the edit, while
 * the value itself stays with the caller. Sizing and drawing both go through layout_chips, so
 * row_control_size and settings_row must be given the same metrics and width for the reserved
 * height to fit. Child ids from row_id_hash let the toolkit follow a press across frames. Touch
 * sliders also share one stored drag decision per press, which keeps a vertical movement from
 * changing a value.
 */
#include "launcher/row_control.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "imui/temp_data.hpp"
#include "launcher/paint.hpp"

namespace velk {

using render::PointXY;
using render::TextFont;
using render::TextStyle;
namespace colour = row_colour;

namespace {

// The largest movement of a press that still counts as a click, in points.
constexpr float CLICK_DISTANCE = 6.0f;
// Child keys of the slider's parts.
constexpr std::string_view TRACK_KEY = "slider track";
constexpr std::string_view ARROW_KEY = "slider arrow";

// One frame's result. Both flags stay false when the toolkit rejects the item, for instance
// because it is clipped away.
struct Button {
  bool activated = false;
  bool pressed = false;  // held down on it now
};

// A clickable child widget over the rectangle.
Button button(std::uint32_t id, PointRect r) {
  Button b;
  const ImRect bb(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1));
  if (!ImGui::ItemAdd(bb, id)) return b;
  // A press held off the widget keeps it active.
  ImGui::KeepAliveID(id);
  bool hovered = false;
  // With default flags a click completes on release over the widget, so a press can be abandoned
  // by moving off before letting go.
  b.activated = ImGui::ButtonBehavior(bb, id, &hovered, &b.pressed);
  return b;
}

// A filled triangle w wide and h high centred on (cx, cy), tip left or right.
void arrow(Painter& p, float cx, float cy, float w, float h, bool left, Rgba c) {
  // Tip and base swap sides with the direction: centred on 10 and 8 wide, a left arrow has its tip
  // at 6 and its base at 14.
  const float tip = left ? cx - w / 2 : cx + w / 2;
  const float base = left ? cx + w / 2 : cx - w / 2;
  const PointXY a{tip, cy}, top{base, cy - h / 2}, bottom{base, cy + h / 2};
  // Clockwise on screen (y down).
  if (left) p.triangle(a, top, bottom, c);
  else p.triangle(a, bottom, top, c);
}

struct StepButtons {
  PointRect left, right;
};

// The two arrow buttons of a touch control: step_width wide at the ends,
// step_height tall, centred on the rectangle's centre line.
StepButtons touch_step_rects(PointRect r, const RowMetrics& m) {
  // For a rectangle 300 by 60 with buttons 56 by 48, the left one spans x 0 to 56, the right one
  // 244 to 300, and both span y 6 to 54.
  const float cy = (r.y0 + r.y1) / 2, h = m.step_height / 2;
  return {{r.x0, cy - h, r.x0 + m.step_width, cy + h}, {r.x1 - m.step_width, cy - h, r.x1, cy + h}};
}

// Handles and paints the touch step buttons; gives −1, +1 or 0.
std::int32_t touch_steps(Painter& p, std::uint32_t id, const StepButtons& b, bool focused) {
  std::int32_t step = 0;
  for (int side = 0; side < 2; ++side) {
    const PointRect r = side == 0 ? b.left : b.right;
    // Input is handled before the fill, so the pressed colour appears in the same frame. The
    // side's sign goes into the id to keep the two buttons apart.
    const Button hit = button(row_id_hash(id, "step", side == 0 ? -1 : 1), r);
    p.fill(r, hit.pressed || focused ? colour::BUTTON_PRESSED : colour::BUTTON);
    // A width of 0.86 times the height is close to √3/2, which makes the triangle nearly
    // equilateral.
    arrow(p, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 0.86f * 20.0f, 20.0f, side == 0,
          focused ? colour::TEXT_BRIGHT : colour::TEXT_NORMAL);
    if (hit.activated) step = side == 0 ? -1 : 1;
  }
  return step;
}

// A pointer-layout arrow button centred at cx, s/2 + 16 wide, the rectangle's height.
bool pointer_arrow(Painter& p, std::uint32_t id, PointRect r, float cx, float s, bool left, bool focused) {
  // The press area is wider than the drawn arrow: at s = 19.5 it is 25.75 wide around an arrow
  // 9.75 high.
  const float half = (s / 2 + 16) / 2;
  const Button hit = button(id, {cx - half, r.y0, cx + half, r.y1});
  arrow(p, cx, (r.y0 + r.y1) / 2, 0.86f * (s / 2), s / 2, left, focused ? colour::TEXT_BRIGHT : colour::TEXT_DIM);
  return hit.activated;
}

// Handles and paints the chips in one loop over the shared layout. Clicking the chip that is
// already selected still returns a select edit.
RowAction choice_chips(Painter& p, std::uint32_t id, PointRect r, const RowControl::Choices& c, const RowMetrics& m) {
  const ChipLayout layout = layout_chips(p, c.labels, m, r.width());
  const float L = row_line_height(m);
  // Centres the whole block of lines: two lines of 35.1 start 35.1 above the middle of the
  // rectangle.
  const float top = (r.y0 + r.y1) / 2 - static_cast<float>(layout.lines) * L / 2;
  // Past the labels, or absent: nothing selected.
  const std::size_t sel = c.selected.value_or(c.labels.size());
  RowAction action;
  for (std::size_t i = 0; i < layout.chips.size(); ++i) {
    const ChipLayout::Chip& chip = layout.chips[i];
    const float y0 = top + static_cast<float>(chip.line) * L;
    const PointRect box{r.x0 + chip.x, y0, r.x0 + chip.x + chip.width, y0 + L};
    // Pointer chips are separated by a gap of chip_pad, so widening each by half makes
    // neighbouring press areas meet in the middle. Touch chips already contain their padding and
    // sit edge to edge.
    const float widen = m.touch ? 0.0f : m.chip_pad / 2;
    const Button hit = button(row_id_hash(id, "chip", static_cast<std::int32_t>(i)),
                              {box.x0 - widen, box.y0, box.x1 + widen, box.y1});
    if (m.touch && hit.pressed) p.fill({box.x0 + 4, box.y0 + 4, box.x1 - 4, box.y1 - 4}, colour::BUTTON_PRESSED);
    const Rgba col = sel == i ? colour::TEXT_BRIGHT : colour::TEXT_DIM;
    const GalleyRef& g = chip.text;
    // A touch chip is wider than its text, which is centred in it; a pointer chip is exactly as
    // wide as its text.
    const float x = m.touch ? box.x0 + (box.width() - g->width) / 2 : box.x0;
    paint_galley_glow(p, g, col, false, x, y0 + (L - g->height) / 2);
    // No early return here: the remaining chips must still be painted and registered.
    if (hit.activated) action = RowEdit::select(i);
  }
  return action;
}

// Returns a relative step and not an index, so what happens past either end of the list is decided
// by whoever applies the edit.
RowAction choice_stepper(Painter& p, std::uint32_t id, PointRect r, const RowControl::Choices& c,
                         const RowMetrics& m, bool focused) {
  const float s = m.label_size, cy = (r.y0 + r.y1) / 2;
  std::int32_t step = 0;
  float space_left = 0, space_right = 0;
  if (m.touch) {
    const StepButtons b = touch_step_rects(r, m);
    step = touch_steps(p, id, b, focused);
    space_left = b.left.x1;
    space_right = b.right.x0;
  } else {
    // Chosen so that the text room starts 8 points left of value_indent. With an indent of 100 and
    // s = 20 the offset is 74, the arrow's centre 79 and the room begins at 92. Small indents are
    // held at the rectangle's edge.
    const float offset = m.align_end ? 0.0f : std::max(m.value_indent - s / 2 - 16, 0.0f);
    const float lx = r.x0 + offset + s / 4, rx = r.x1 - s / 4;
    if (pointer_arrow(p, row_id_hash(id, "step", -1), r, lx, s, true, focused)) step = -1;
    if (pointer_arrow(p, row_id_hash(id, "step", 1), r, rx, s, false, focused)) step = 1;
    space_left = lx + (s / 2 + 16) / 2;
    space_right = rx - (s / 2 + 16) / 2;
  }
  // A missing or out-of-range selection shows empty text, while the arrows keep working.
  const bool has = c.selected && *c.selected < c.labels.size();
  const std::string text = has ? c.labels[*c.selected] : std::string();
  const float A = space_right - space_left;
  const float natural = p.layout(text, {TextFont::Serif, s}, {})->width;
  // Shrinks a long label to fit with 8 points to spare, down to 60 percent: a room of 108 and a
  // natural width of 125 give 0.8. The floor of 1 avoids dividing by zero for empty text.
  const float size = s * std::clamp((A - 8) / std::max(natural, 1.0f), 0.6f, 1.0f);
  const Rgba col = focused ? colour::TEXT_BRIGHT : colour::TEXT_NORMAL;
  // A label still too wide at the smallest size wraps at the room between the arrows.
  const GalleyRef g = p.layout(text, {TextFont::Serif, size}, col, std::max(A, 10.0f));
  paint_galley_glow(p, g, col, false, space_left + (A - g->width) / 2, cy - g->height / 2);
  if (step != 0) return RowEdit::step(step);
  return std::nullopt;
}

// The room the value text takes: V of the slider layout, and the unit's extra U.
struct ValueWidth {
  float V = 0, U = 0;
};
// The 0.78 scale and the gap of 3 must match paint_value_with_unit, or the reserved room will not
// fit the text. A value 40 wide with a unit 20 wide gives U = 23 and V = 75; without the unit V is
// the minimum of 70.
ValueWidth value_width(const Painter& p, const RowControl::Slider& s, const RowMetrics& m) {
  const float vw = p.layout(s.value_text, {TextFont::Proportional, m.value_size}, {})->width;
  ValueWidth w;
  if (!s.unit_text.empty())
    w.U = p.layout(s.unit_text, {TextFont::Proportional, 0.78f * m.value_size}, {})->width + 3;
  w.V = std::max(m.min_value_width, vw + w.U + 12);
  return w;
}

// The pointer layout runs arrow, track, arrow, value; the touch layout puts the track and the
// value between two step buttons. The bar shows the fraction passed in, so an edit becomes visible
// once the caller hands back the new value.
RowAction slider(Painter& p, std::uint32_t id, PointRect r, const RowControl::Slider& sl, const RowMetrics& m,
                 bool focused) {
  const float s = m.label_size, cy = (r.y0 + r.y1) / 2;
  const ValueWidth vw = value_width(p, sl, m);
  const SliderText text{sl, m.value_size, cy, focused};
  RowAction action;
  if (!m.touch) {
    // The track gives way first. With 300 points, V = 70 and s = 20, the fixed parts take 122, so
    // a preferred track of 200 shrinks to 178; it stops shrinking at 24.
    const float T = std::max(std::min(m.track_width, r.width() - (vw.V + s + 32)), 24.0f);
    const float total = vw.V + s + 32 + T;
    const float x0 = m.align_end ? r.x1 - total : r.x0;
    // Half of s for the arrow plus a gap of 16. The same pair follows the track, which is where s
    // + 32 in the total comes from.
    const float track0 = x0 + s / 2 + 16, track1 = track0 + T;
    if (pointer_arrow(p, row_id_hash(id, ARROW_KEY, -1), r, x0 + s / 4, s, true, focused))
      action = RowEdit::step(-1);
    if (pointer_arrow(p, row_id_hash(id, ARROW_KEY, 1), r, track1 + 16 + s / 4, s, false, focused))
      action = RowEdit::step(1);
    paint_slider_bar(p, focused, track0, track1, cy, sl.fraction);
    // Checked after the arrows, so a drag value replaces a step from the same frame.
    if (auto f = slider_drag_value(id, {track0, r.y0, track1, r.y1})) action = RowEdit::set(*f);
    paint_value_with_unit(p, text, x0 + total);
    return action;
  }
  const StepButtons b = touch_step_rects(r, m);
  if (const std::int32_t step = touch_steps(p, id, b, focused)) action = RowEdit::step(step);
  const float a = b.left.x1 + 14, e = b.right.x0 - vw.V - 12;
  // Below 60 points the track is left out and only the step buttons change the value. With
  // 56-point buttons and V = 70, a width of 320 leaves a track of 112, while 260 leaves 52 and
  // drops it.
  if (e - a >= 60) {
    paint_slider_bar(p, focused, a, e, cy, sl.fraction);
    paint_value_with_unit(p, text, b.right.x0 - 8);
    if (auto f = slider_drag_value(id, {a, r.y0, e, r.y1})) action = RowEdit::set(*f);
    return action;
  }
  const Rgba col = focused ? colour::TEXT_BRIGHT : colour::TEXT_NORMAL;
  const GalleyRef g = p.layout(sl.value_text + sl.unit_text, {TextFont::Proportional, m.value_size}, col);
  const float mid = (b.left.x1 + b.right.x0) / 2;
  paint_galley_glow(p, g, col, false, mid - g->width / 2, cy - g->height / 2);
  return action;
}

float fraction_across(float x, PointRect track) {
  const float w = track.x1 - track.x0;
  // Written as a negation so that a NaN width is caught together with zero and negative ones.
  if (!(w > 0)) return 0.0f;
  // On a track from 100 to 300, x = 150 gives 0.25 and x = 350 gives 1.
  return std::clamp((x - track.x0) / w, 0.0f, 1.0f);
}

}  // namespace

// The other sizes keep the struct's defaults; touch stays off and step_width stays 0 unless the
// caller sets them.
RowMetrics launcher_row_metrics(float track_width) {
  RowMetrics m;
  m.track_width = track_width;
  return m;
}

// At the default label size a pointer line is 35.1 high. A touch line would be 44.85 and is raised
// to the 48 of the step button.
float row_line_height(const RowMetrics& m) {
  return m.touch ? std::max(2.3f * m.label_size, m.step_height) : 1.8f * m.label_size;
}

// Measures the labels first, then uses equal cells for end-aligned touch rows if they fit, and
// otherwise flows the chips into lines. Positions are relative to the rectangle's left edge.
ChipLayout layout_chips(const Painter& p, std::span<const std::string> labels, const RowMetrics& m, float W) {
  ChipLayout out;
  if (labels.empty()) return out;
  const float s = m.label_size, pad = m.chip_pad;
  out.chips.reserve(labels.size());
  for (const std::string& label : labels) {
    ChipLayout::Chip chip;
    chip.text = p.layout(label, {TextFont::Serif, s}, {});
    out.chips.push_back(std::move(chip));
  }
  if (m.touch && m.align_end) {
    const float e = W / static_cast<float>(labels.size());
    bool fit = true;
    // One label that is too wide rules out equal cells for the whole row. Three labels in 300
    // points get 100 each, so with a pad of 21.45 a text may be up to 78.55 wide.
    for (const auto& c : out.chips) fit = fit && c.text->width + pad <= e;
    if (fit) {
      for (std::size_t i = 0; i < out.chips.size(); ++i) {
        out.chips[i].line = 0;
        out.chips[i].x = static_cast<float>(i) * e;
        out.chips[i].width = e;
      }
      out.lines = 1;
      return out;
    }
  }
  const float start = m.touch || m.align_end ? 0.0f : m.value_indent;
  const float gap = m.touch ? 0.0f : pad;
  float x = start;
  std::uint32_t line = 0;
  for (auto& c : out.chips) {
    const float w = m.touch ? std::max(m.step_width, c.text->width + pad) : c.text->width;
    // The half point absorbs rounding. Testing x > start keeps a chip wider than the whole line
    // where it is, instead of leaving an empty line before it. For pointer chips of 90, 80 and 60
    // in 200 points, the second ends at 191.45 and the third moves to the next line.
    if (x + w > W + 0.5f && x > start) {
      ++line;
      x = start;
    }
    c.line = line;
    c.x = x;
    c.width = w;
    x += w + gap;
  }
  out.lines = line + 1;
  // Only a single line is moved to the right end; wrapped lines stay at the left. The end is taken
  // from the chips because x already includes a trailing gap.
  if (!m.touch && m.align_end && out.lines == 1) {
    float end = 0;
    for (const auto& c : out.chips) end = std::max(end, c.x + c.width);
    const float shift = std::max(W - end, 0.0f);
    for (auto& c : out.chips) c.x += shift;
  }
  return out;
}

bool choices_use_stepper(const Painter& p, const RowControl::Choices& c, const RowMetrics& m, float width) {
  // Tested before the layout, so long lists are not measured just to be rejected.
  if (c.labels.size() > 5) return true;
  return m.single_line_chips == 1 && layout_chips(p, c.labels, m, width).lines > 1;
}

// Without labels there are no lines and the height is 0. Three wrapped pointer lines at the
// default size need 105.3.
float row_control_size(const Painter& p, const RowControl& control, const RowMetrics& m, float width) {
  if (std::holds_alternative<RowControl::None>(control.kind)) return 0.0f;
  if (const auto* c = std::get_if<RowControl::Choices>(&control.kind)) {
    if (c->labels.size() <= 5) {
      const ChipLayout layout = layout_chips(p, c->labels, m, width);
      // Must agree with choices_use_stepper, or a row would be sized for wrapped chips and then
      // drawn as a one-line stepper.
      if (m.single_line_chips == 1 && layout.lines > 1) return row_line_height(m);
      return static_cast<float>(layout.lines) * row_line_height(m);
    }
  }
  return row_line_height(m);
}

// Gives an empty action when nothing was edited or the control has no kind to draw. Chips do not
// receive the focus flag, so their look does not change with it.
RowAction settings_row(Painter& p, std::uint32_t id, PointRect rect, const RowControl& control, bool focused,
                       const RowMetrics& m) {
  if (const auto* c = std::get_if<RowControl::Choices>(&control.kind)) {
    if (choices_use_stepper(p, *c, m, rect.width())) return choice_stepper(p, id, rect, *c, m, focused);
    return choice_chips(p, id, rect, *c, m);
  }
  if (const auto* s = std::get_if<RowControl::Slider>(&control.kind)) return slider(p, id, rect, *s, m, focused);
  return std::nullopt;
}

// The number is hashed into the seed first and the text after it. The result must stay the same
// from frame to frame, since the toolkit recognises a held widget by its id.
std::uint32_t row_id_hash(std::uint32_t row_id, std::string_view text, std::int32_t n) {
  const ImGuiID seed = ImHashData(&n, sizeof n, row_id);
  return ImHashStr(text.data(), text.size(), seed);
}

void paint_chevron(Painter& p, Rgba colour, float right_x, float centre_y, float size) {
  const GalleyRef g = p.layout("\u203A", {TextFont::Serif, size}, colour);
  paint_galley_glow(p, g, colour, false, right_x - g->width, centre_y - g->height / 2);
}

void paint_slider_bar(Painter& p, bool focused, float left, float right, float cy, float fraction) {
  const float px = p.pixel();
  // Half the bar's thickness: two pixel units in all, or three when focused.
  const float h = focused ? 1.5f * px : px;
  p.fill({left, cy - h, right, cy + h}, colour::TRACK);
  // NaN draws at the left end.
  const float f = fraction >= 0.0f ? std::min(fraction, 1.0f) : 0.0f;
  const float kx = left + f * (right - left);
  p.fill({left, cy - h, kx, cy + h}, colour::TRACK_FILL);
  const float r = focused ? 7 * px : 5 * px;
  // The larger ring goes down first, so the knob leaves a rim of one pixel unit, or two when
  // focused.
  p.circle({kx, cy}, r + (focused ? 2 * px : px), colour::KNOB_RING);
  p.circle({kx, cy}, r, focused ? colour::KNOB_FOCUSED : colour::KNOB);
}

bool pointer_is_touch() { return imui::frame_touch_style(); }

std::uint8_t horizontal_drag_intent() {
  if (!ImGui::GetCurrentContext()) return 0;
  const ImGuiIO& io = ImGui::GetIO();
  // Letting go clears the stored decision, so a new press at the very same point starts undecided.
  if (!io.MouseDown[0] || !ImGui::IsMousePosValid(&io.MouseClickedPos[0]) || !ImGui::IsMousePosValid()) {
    imui::store_drag_intent(std::nullopt);
    return 0;
  }
  const ImVec2 origin = io.MouseClickedPos[0], now = io.MousePos;
  // The press is recognised by its origin. A stored 0 is not final and is worked out again as the
  // pointer moves.
  if (auto stored = imui::stored_drag_intent();
      stored && stored->origin_x == origin.x && stored->origin_y == origin.y && stored->decision != 0)
    return stored->decision;
  const float dx = now.x - origin.x, dy = now.y - origin.y;
  std::uint8_t decision = 0;
  // Undecided up to 6 points of travel: (4, 4) is 5.66 and stays 0, (3, 7) is vertical. Equal
  // parts such as (5, 5) count as sideways.
  if (std::hypot(dx, dy) > CLICK_DISTANCE) decision = std::fabs(dy) > std::fabs(dx) ? 2 : 1;
  imui::store_drag_intent(imui::DragIntent{origin.x, origin.y, decision});
  return decision;
}

std::optional<float> slider_drag_value(std::uint32_t row_id, PointRect track) {
  const std::uint32_t id = row_id_hash(row_id, TRACK_KEY, 0);
  const ImRect bb(ImVec2(track.x0, track.y0), ImVec2(track.x1, track.y1));
  if (!ImGui::ItemAdd(bb, id)) return std::nullopt;
  // A drag that leaves the track keeps it active.
  ImGui::KeepAliveID(id);
  const ImGuiIO& io = ImGui::GetIO();
  bool hovered = false, held = false;
  // A mouse press sets the value at once, while a finger has to tap or clearly move sideways,
  // because the same touch may be the start of a scroll.
  if (!pointer_is_touch()) {
    // Pressed on the first touch of the button, then held while dragged, also off the track.
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
      if ((pressed || held) && ImGui::IsMousePosValid()) return fraction_across(io.MousePos.x, track);
    return std::nullopt;
  }
  // A release counts as a tap only when the press did not move beyond a click.
  const bool tapped = ImGui::ButtonBehavior(bb, id, &hovered, &held) &&
                      io.MouseDragMaxDistanceSqr[0] <= CLICK_DISTANCE * CLICK_DISTANCE;
  if (tapped && ImGui::IsMousePosValid()) return fraction_across(io.MousePos.x, track);
  // Asked every frame, so that a released press drops its decision.
  const std::uint8_t intent = horizontal_drag_intent();
  const ImVec2 origin = io.MouseClickedPos[0];
  // The decision belongs to the press and not to a slider, so the origin is tested to keep a
  // finger that started elsewhere from changing tracks it crosses.
  const bool began_inside = origin.x >= track.x0 && origin.x <= track.x1 && origin.y >= track.y0 &&
                            origin.y <= track.y1;
  // Once the drag has begun on the track, only x matters: the finger may leave it and the fraction
  // stays clamped.
  if (io.MouseDown[0] && began_inside && intent == 1 && ImGui::IsMousePosValid())
    return fraction_across(io.MousePos.x, track);
  return std::nullopt;
}

void paint_value_with_unit(Painter& p, const SliderText& t, float right_x) {
  const Rgba col = t.focused ? colour::TEXT_BRIGHT : colour::TEXT_NORMAL;
  float U = 0;
  GalleyRef unit;
  if (!t.slider.unit_text.empty()) {
    unit = p.layout(t.slider.unit_text, {TextFont::Proportional, 0.78f * t.value_size}, colour::TEXT_QUIET);
    U = unit->width + 3;
  }
  const GalleyRef value = p.layout(t.slider.value_text, {TextFont::Proportional, t.value_size}, col);
  // The unit ends at right_x and the value ends 3 points before it. With right_x = 300, a unit 20
  // wide and a value 40 wide, the value spans 237 to 277.
  const float vx = right_x - U - value->width, vy = t.centre_y - value->height / 2;
  paint_galley_glow(p, value, col, false, vx, vy);
  // The smaller unit is lowered, by about 2.7 points at size 15.6, to bring it nearer the value's
  // baseline.
  if (unit) paint_galley_glow(p, unit, colour::TEXT_QUIET, false, right_x - unit->width, vy + 0.176f * t.value_size);
}

}  // namespace velk
