// The settings page's scrolling row list: every row measured each frame, the
// offsets and scrolling handed to the model, only whole rows drawn at the
// row boundary nearest to the model's offset, the reset row, the scroll
// buttons and the detail text of the focused row.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "launcher/paint.hpp"
#include "portmenu/settings_page.hpp"
#include "portmenu/page_paint.hpp"
#include "velk/base/panic.hpp"
#include "velk/ui/wrap.hpp"

namespace velk::portmenu {

namespace {

using namespace page_paint;

// The reset row's text normally, and below it the colour used while `reset_armed` is set and the
// row asks for confirmation.
constexpr Rgba RESET_TEXT{236, 192, 195, 255};
constexpr Rgba RESET_ASK{246, 193, 193, 255};
// A wheel notch moves the list this far, in points.
constexpr float WHEEL_STEP = 50.0f;
// A preferred slider track without a bound.
constexpr float UNBOUNDED = 1.0e6f;

}  // namespace

// Sizes follow the label size: a label of 28 in `Wide` gives a value of 28 and a chip padding of
// 33.6, a label of 25 elsewhere gives 20 and 30.
RowMetrics settings_row_metrics(LayoutMode mode, float l, bool touch, bool compact) {
  const bool wide = mode == LayoutMode::Wide;
  RowMetrics m;
  m.label_size = 0.96f * l;
  m.value_size = wide ? l : 0.8f * l;
  m.value_indent = 0;
  m.track_width = wide ? 0.0f : UNBOUNDED;
  m.min_value_width = wide ? 72.0f : 100.0f;
  m.chip_pad = 1.2f * l;
  m.step_width = wide ? 120.0f : 0.0f;
  m.step_height = wide ? 120.0f : 48.0f;
  m.touch = touch;
  m.align_end = true;
  // Besides styling the control, a non-zero value switches off the chip width test in `plan_row`.
  // `draw_row_list` asks for it in `Wide` and for content narrower than 720.
  m.single_line_chips = compact ? 1 : 0;
  return m;
}

float label_column_width(const Painter& painter, const std::vector<std::string>& labels, float w, LayoutMode mode,
                         float label_size) {
  float column = mode == LayoutMode::Wide ? 0.36f * w : w < 720.0f ? 0.42f * w : std::min(440.0f, 0.36f * w);
  float widest = 0;
  for (const std::string& l : labels)
    for (std::string_view line : ui::wrap_lines(l))
      widest = std::max(widest, width_of(painter.layout(std::string(line), serif(label_size), menu_colour::LABEL)));
  // The 24 is the gap before the control. `plan_row` and `draw_row_list` take the same 24 off when
  // they fit the label, so the three must agree.
  column = std::max(column, widest + 24.0f);
  return std::min(column, w / 2.0f);
}

// With h = 70 the step is 35: a height of 80 becomes 105, 70.005 stays at 70, and 20 is lifted to
// 70.
float snap_row_height(float height, float h) {
  const float step = h / 2.0f;
  // Written as a negation so that a NaN is caught along with zero and negative steps; the height
  // then passes through unchanged.
  if (!(step > 0)) return height;
  float n = std::floor(height / step);
  if (height - n * step >= 0.01f) n += 1.0f;
  return std::max(n * step, h);
}

// Decides the arrangement first, then measures label and control with the widths that arrangement
// leaves them. `draw_row_list` paints with the same widths and padding, so a change here needs the
// same change there, or text outgrows its row.
RowPlan plan_row(const Painter& painter, const std::string& label, const RowControl& control, float w, float column,
                 LayoutMode mode, float l, float h, const RowMetrics& metrics) {
  const bool wide = mode == LayoutMode::Wide;
  const float pad = wide ? 12.0f : 16.0f;
  RowPlan plan;
  if (const auto* c = std::get_if<RowControl::Choices>(&control.kind)) {
    if (c->labels.size() < 6 && metrics.single_line_chips == 0) {
      float widest = 0;
      for (const std::string& choice : c->labels) {
        float chip = width_of(painter.layout(choice, serif(metrics.label_size), menu_colour::LABEL));
        if (wide) chip = std::max(chip + 1.2f * l, 120.0f);
        widest = std::max(widest, chip);
      }
      // A single choice too wide for the space beside the label is enough to stack the row. Lists
      // of six or more choices and single-line chips skip this test.
      plan.stacked = w - column < widest;
    }
    if (wide && !plan.stacked && !c->labels.empty()) {
      float widest_value = 0;
      for (const std::string& choice : c->labels)
        widest_value = std::max(widest_value, width_of(painter.layout(choice, sans(0.96f * l), menu_colour::LABEL)));
      const float beside_h = row_control_size(painter, control, metrics, w - column);
      // Stacks when the widest value, taken at 0.8 of its width, exceeds the space beside the
      // label less 248. With w = 764 and a column of 275, 489 remain and 241 are left for the
      // value, so texts wider than about 301 stack. A control that is taller than one step button
      // stays beside.
      if (widest_value * 0.8f > (w - column) - 248.0f && beside_h <= metrics.step_height) plan.stacked = true;
    }
  }
  // Stacked heights add up, while side by side the taller of label and control decides.
  if (plan.stacked) {
    const GalleyRef g = fit_text(painter, label, serif(l), menu_colour::LABEL, w);
    plan.height = height_of(g) + row_control_size(painter, control, metrics, w) + pad;
  } else {
    const GalleyRef g = fit_text(painter, label, serif(l), menu_colour::LABEL, column - 24.0f);
    plan.height = std::max(height_of(g) + pad, row_control_size(painter, control, metrics, w - column) + pad);
  }
  plan.height = snap_row_height(plan.height, h);
  return plan;
}

// Returns two entries more than there are rows. Heights 70 and 105 with h = 70 give 0, 70, 187,
// 257: the reset row starts 12 below the last row's end at 175. Without rows the result is 12 and
// 12 + h.
std::vector<float> row_offsets(const std::vector<float>& heights, float h) {
  std::vector<float> out;
  out.reserve(heights.size() + 2);
  float y = 0;
  for (float r : heights) {
    out.push_back(y);
    y += r;
  }
  y += 12.0f;
  out.push_back(y);
  out.push_back(y + h);
  return out;
}

float displayed_offset(const std::vector<float>& offsets, float offset) { return nearest_stop(offsets, offset); }

namespace {

// The bottom of row i of the offsets (the reset row is the last): a row ends
// where the next begins, the last setting row 12 above the reset row.
float row_bottom(const std::vector<float>& o, std::size_t i) {
  // Needs at least two offsets, since the subtraction is unsigned and would wrap; callers check
  // the size or don't enter their loop. In 0, 70, 187, 257 row 1 ends at 175, not at 187.
  const std::size_t n = o.size() - 2;
  if (i == n) return o[n + 1];
  if (i + 1 == n) return o[n] - 12.0f;
  return o[i + 1];
}

}  // namespace

// With offsets 0, 70, 187, 257, a displayed offset of 70 and a viewport of 190, row 1 and the
// reset row fit, so the range is [1, 3). When nothing fits it is empty, with both ends 0.
VisibleRows visible_rows(const std::vector<float>& o, float displayed, float viewport) {
  VisibleRows v;
  if (o.size() < 2) return v;
  bool started = false;
  for (std::size_t i = 0; i + 1 < o.size(); ++i) {
    // Half a point of tolerance keeps float rounding from hiding a row that fits exactly.
    const bool whole = o[i] >= displayed - 0.5f && row_bottom(o, i) <= displayed + viewport + 0.5f;
    if (whole && !started) {
      v.first = i;
      started = true;
    }
    if (whole) v.end = i + 1;
    else if (started) break;
  }
  return v;
}

// Picks the topmost row no more than one viewport above the displayed offset, so going up skips no
// row. From 187 with a viewport of 120, row 0 is too far at 187 and row 1, 117 away, becomes the
// new top.
float scroll_up_target(const std::vector<float>& o, float displayed, float viewport) {
  for (std::size_t i = 0; i + 1 < o.size(); ++i)
    if (displayed - o[i] <= viewport) return o[i];
  return 0.0f;
}

// The first row that doesn't fit whole becomes the new top: with offsets 0, 70, 187, 257 and a
// viewport of 120 at the list's top, row 1 ends at 175 and the target is 70. No value means the
// end is already in view, and the caller draws no button.
std::optional<float> scroll_down_target(const std::vector<float>& o, float displayed, float viewport) {
  for (std::size_t i = 0; i + 1 < o.size(); ++i)
    if (o[i] >= displayed - 0.5f && row_bottom(o, i) > displayed + viewport + 0.5f) return o[i];
  return std::nullopt;
}

// The order of the steps matters: the rows are measured, the model gets their offsets, then the
// wheel and touch events, and only afterwards is its scroll offset read for drawing. Input thus
// shows in the frame in which it arrives.
void draw_row_list(MenuUi& ui, const PageContext& page, const RowListArgs& a, std::vector<MenuAction>& actions) {
  Painter& p = ui.painter;
  MenuModel& model = page.model;
  const PageRects& r = page.rects;
  const LayoutMode mode = page.layout.mode;
  const bool wide = mode == LayoutMode::Wide;
  const SettingsSizes& z = a.sizes;
  const float l = z.label, h = z.min_row;
  const float w = a.content_w;
  const float x = a.content_x, right = x + w;
  const bool compact = w < 720.0f || wide;
  const RowMetrics metrics = settings_row_metrics(mode, l, page.layout.touch, compact);
  const float pad = wide ? 12.0f : 16.0f;

  // The rows of the section.
  const std::vector<std::string_view> keys = model.open_section_keys();
  // Row indices in events, focus and hover count along `keys`; the index n, one past the last
  // setting, stands for the reset row.
  const std::size_t n = keys.size();
  std::vector<std::string> labels, helps;
  std::vector<RowControl> controls;
  for (std::string_view key : keys) {
    const SettingsRow* row = model.store.row(key);
    if (!row) base::panic("settings page row without a settings store row");
    auto [label, help] = model.store.entry_texts(key, page.language);
    labels.push_back(std::move(label));
    helps.push_back(std::move(help));
    controls.push_back(SettingsStore::value_words(*row, page.language));
  }

  // 1. The detail text of the focused row.
  std::optional<std::size_t> detail;
  // Touch always explains a row, the first if none is focused. Keys without a focused row and a
  // pointer off the rows leave the text empty.
  if (model.touch_input) {
    detail = model.focused_row.value_or(0);
  } else if (model.input_kind == InputKind::Keys) {
    detail = model.focused_row;
  } else if (model.input_kind == InputKind::Pointer && model.hover.kind == HoverTarget::Kind::SettingsRow) {
    detail = model.hover.index;
  }
  std::string detail_text;
  // The comparison with n picks the reset row's help and also keeps the index inside `helps`.
  if (detail) detail_text = *detail >= n ? std::string(tr(page.language, "help_reset_page")) : helps[*detail];
  const GalleyRef detail_g =
      detail_text.empty() ? nullptr : p.layout(detail_text, sans(z.detail), menu_colour::HELP, std::max(w, 10.0f));
  const float top = a.top;
  // At least three lines' worth of detail size is reserved, so short texts don't move the list's
  // bottom edge, while longer ones shrink the viewport. Outside `Wide` with a detail size of 19,
  // the bottom is at most 80 + 57 + 28 = 165 above the safe area's end.
  const float bottom = r.safe.y1 + (wide ? -24.0f : -80.0f) - std::max(height_of(detail_g), 3.0f * z.detail) -
                       (wide ? 30.0f : 28.0f);
  const float viewport = std::max(bottom - top, 0.0f);

  // 2-4. Measure.
  const float column = label_column_width(p, labels, w, mode, l);
  std::vector<RowPlan> plans;
  std::vector<float> heights;
  for (std::size_t i = 0; i < n; ++i) {
    plans.push_back(plan_row(p, labels[i], controls[i], w, column, mode, l, h, metrics));
    heights.push_back(plans.back().height);
  }
  const std::vector<float> offsets = row_offsets(heights, h);

  // 5. The offsets and the scrolling.
  const ImGuiIO& io = ImGui::GetIO();
  // The model never gets a time step of zero, even if ImGui reports one.
  const float dt = std::max(io.DeltaTime, 1.0f / 240.0f);
  const PointRect view{a.panel_left, top, r.screen.x1, top + viewport};
  // Sent before the scroll events, because heights are measured anew each frame and can change
  // with the section, language or width.
  send(model, MenuEvent::row_offsets(offsets, viewport, top), actions);
  const bool over = ImGui::IsMouseHoveringRect(ImVec2(view.x0, view.y0), ImVec2(view.x1, view.y1), false);
  if (over && io.MouseWheel != 0.0f) send(model, MenuEvent::of(MenuEvent::Kind::Wheel, io.MouseWheel * WHEEL_STEP), actions);
  // The place where the finger went down decides, not where it is now: a drag begun in the list
  // goes on outside it, and one begun elsewhere never scrolls it.
  const ImVec2 origin = io.MouseClickedPos[0];
  const bool touch_down = ui.touch_pointer && io.MouseDown[0] && origin.x >= view.x0 && origin.x <= view.x1 &&
                          origin.y >= view.y0 && origin.y <= view.y1;
  if (touch_down) {
    send(model, MenuEvent::of(MenuEvent::Kind::TouchHold), actions);
    if (horizontal_drag_intent() == 2) {
      send(model, MenuEvent::of(MenuEvent::Kind::TouchDrag, io.MouseDelta.y, dt), actions);
      // The widgets under the finger do not take a scroll.
      ImGui::SetActiveID(menu_id("settings page", std::string_view("scroll")), ImGui::GetCurrentWindow());
    }
  } else if (ui.touch_pointer) {
    // Sent in every frame without a finger held in the list, not just when it lifts, so the model
    // must accept repeated releases.
    send(model, MenuEvent::of(MenuEvent::Kind::Release), actions);
    send(model, MenuEvent::of(MenuEvent::Kind::ScrollTick, dt), actions);
  }
  // Comes after all other scroll events, so a move it causes is already in the offset read below.
  send(model, MenuEvent::of(MenuEvent::Kind::KeepFocusVisible), actions);

  // 6. Whole rows at the row boundary nearest to the model's offset.
  const float shown = displayed_offset(offsets, model.scroll_offset);
  const VisibleRows vis = visible_rows(offsets, shown, viewport);
  p.push_clip(PointRect{a.panel_left, top, r.screen.x1, top + viewport});
  const float bar = wide ? 5.0f : 4.0f;
  // The second bound leaves out the reset row, which the visible range may include and which is
  // drawn separately.
  for (std::size_t i = vis.first; i < vis.end && i < n; ++i) {
    const float y0 = top + offsets[i] - shown;
    const PointRect row{a.panel_left + 6.0f, y0, right, y0 + heights[i]};
    // Keyed by the setting, not by its position, so rows of different sections don't share widget
    // state.
    const std::uint32_t id = menu_id("row", keys[i]);
    const Press press = menu_button(ui, id, row);
    if (press.hovered) send(model, MenuEvent::hover_of({HoverTarget::Kind::SettingsRow, 0, i}), actions);
    const bool keys_current = model.input_kind == InputKind::Keys && model.focused_row && *model.focused_row == i;
    // The highlight reads `pending_hover` while the detail text reads `hover`, so the two can name
    // different rows within a frame.
    const bool pointer_current = model.input_kind == InputKind::Pointer &&
                                 model.pending_hover.kind == HoverTarget::Kind::SettingsRow &&
                                 model.pending_hover.index == i;
    const bool current = keys_current || pointer_current;
    paint_row_frame(p, row, keys_current, current, press.held, bar);
    const Rgba colour = current ? menu_colour::BRIGHT : menu_colour::LABEL;
    PointRect area;
    if (plans[i].stacked) {
      const GalleyRef g = fit_text(p, labels[i], serif(l), colour, w);
      paint_galley_glow(p, g, colour, current, x, y0 + pad / 2.0f);
      // The control gets whatever the label leaves, including the height added by snapping.
      area = PointRect{x, y0 + pad / 2.0f + height_of(g), right, row.y1 - pad / 2.0f};
    } else {
      const GalleyRef g = fit_text(p, labels[i], serif(l), colour, column - 24.0f);
      paint_galley_glow(p, g, colour, current, x, y0 + (heights[i] - height_of(g)) * 0.5f);
      area = PointRect{x + column, y0, right, row.y1};
    }
    // An edit made by the control takes precedence over the press on the row around it, so one
    // click doesn't send both.
    if (const RowAction edit = settings_row(p, id, area, controls[i], current, metrics)) {
      send(model, MenuEvent::set_value(MenuTarget::SettingsRow, 0, i, *edit), actions);
    } else if (press.activated) {
      send(model, MenuEvent::activate(MenuTarget::SettingsRow, 0, i), actions);
    }
  }
  // 8. The reset row, when wholly visible.
  if (vis.end == n + 1) {
    const float y0 = top + offsets[n] - shown;
    rule(p, x, right, y0 - 8.0f);
    const PointRect row{a.panel_left + 6.0f, y0, right, y0 + h};
    const Press press = menu_button(ui, menu_id("reset page", 0), row);
    if (press.hovered) send(model, MenuEvent::hover_of({HoverTarget::Kind::SettingsRow, 0, n}), actions);
    const bool keys_current = model.input_kind == InputKind::Keys && model.focused_row && *model.focused_row == n;
    const bool pointer_current = model.input_kind == InputKind::Pointer &&
                                 model.pending_hover.kind == HoverTarget::Kind::SettingsRow &&
                                 model.pending_hover.index == n;
    paint_row_frame(p, row, keys_current, keys_current || pointer_current, press.held, bar);
    // Only text and colour depend on the armed state. The event sent is the same either way, and
    // telling the first press from the confirming one is left to the model.
    const bool ask = model.reset_armed;
    const Rgba colour = ask ? RESET_ASK : RESET_TEXT;
    const GalleyRef g =
        fit_text(p, std::string(tr(page.language, ask ? "reset_page_ask" : "reset_page")), serif(l), colour, row.width());
    paint_galley_glow(p, g, colour, keys_current || pointer_current, x, y0 + (h - height_of(g)) * 0.5f);
    if (press.activated) send(model, MenuEvent::activate(MenuTarget::SettingsRow, 0, n), actions);
  }
  p.pop_clip();

  // 9. Scroll buttons.
  const float bx = (right + r.safe.x1) * 0.5f;
  const float hw = wide ? 10.0f : 7.0f;
  const float mid = top + viewport * 0.5f;
  if (shown > 0.5f) {
    const float base = top + 12.0f;
    p.triangle({bx, base - hw}, {bx + hw, base}, {bx - hw, base}, menu_colour::MUTED);
    // The area is the panel's whole upper half, not just the triangle; it meets the lower button's
    // area at `mid` without overlapping it.
    if (page_button_activated(ui, PointRect{a.panel_left, r.screen.y0, r.screen.x1, mid}, "up"))
      send(model, MenuEvent::of(MenuEvent::Kind::ScrollTo, scroll_up_target(offsets, shown, viewport)), actions);
  }
  if (const auto down = scroll_down_target(offsets, shown, viewport)) {
    float last_bottom = top + viewport;
    // The arrow sits above the end of the last whole row, which can be well short of the
    // viewport's end. With no whole row the viewport's end is used.
    if (vis.end > vis.first) last_bottom = std::min(last_bottom, top + row_bottom(offsets, vis.end - 1) - shown);
    const float apex = last_bottom - 14.0f;
    p.triangle({bx, apex}, {bx - hw, apex - hw}, {bx + hw, apex - hw}, menu_colour::MUTED);
    if (page_button_activated(ui, PointRect{a.panel_left, mid, r.screen.x1, r.safe.y1}, "down"))
      send(model, MenuEvent::of(MenuEvent::Kind::ScrollTo, *down), actions);
  }
  // 10. The detail block.
  rule(p, x, right, top + viewport + 14.0f);
  // Without a text the rule and the reserved space remain, so the layout holds still.
  if (detail_g) paint_galley(p, detail_g, menu_colour::HELP, x, top + viewport + 14.0f + 28.0f);
}

}  // namespace velk::portmenu
