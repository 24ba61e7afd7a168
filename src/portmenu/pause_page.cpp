// The immediate-mode pause page in its three layouts: one panel right of the
// picture, a panel over the play area, or a panel on each side for touch.
#include "portmenu/pause_page.hpp"
#include "portmenu/page_paint.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "launcher/hints.hpp"
#include "launcher/paint.hpp"
#include "launcher/row_control.hpp"
#include "portmenu/pause_pieces.hpp"
#include "velk/render/galley_layout.hpp"
#include "velk/ui/wrap.hpp"

namespace velk::portmenu {

namespace {

using namespace page_paint;
// Narrow panels can make a computed width tiny or even negative; text is laid out at no less than
// 10 points wide.
float floor10(float w) { return std::max(w, 10.0f); }
// How far down a text painted by paint_galley reaches: its drop shadow lies
// one pixel below it.
float painted_height(const Painter& p, const GalleyRef& g) {
  return g && !g->text.empty() ? g->height + p.pixel() : 0.0f;
}

// The two edge lines of a panel: on the side of the panel facing `edge`,
// going right (dir +1) or left (dir −1) from it.
void panel_edges(Painter& p, float edge, int dir, float y0, float y1) {
  // The two directions mirror each other: an outer line touching the edge, a gap of two pixels,
  // then the inner line. Going left, the offsets are 1 and 4 instead of 0 and 3 because vline
  // takes the left side of its line.
  const float px = p.pixel();
  if (dir > 0) {
    vline(p, edge, y0, y1, menu_colour::EDGE_OUTER);
    vline(p, edge + 3.0f * px, y0, y1, menu_colour::EDGE_INNER);
  } else {
    vline(p, edge - px, y0, y1, menu_colour::EDGE_OUTER);
    vline(p, edge - 4.0f * px, y0, y1, menu_colour::EDGE_INNER);
  }
}

// These two keys are painted as a disc with a letter by paint_hint_chips itself; other keys go
// through the launcher's hint chips. Measuring and painting both ask here, so they agree on the
// width.
bool circled(const std::string& key) { return key == "Ⓐ" || key == "Ⓑ"; }

}  // namespace

// Converts the layout's window pixels into points. The scale s is points per picture unit, the
// picture being 640 units wide: 1280 pixels at 2 pixels per point are 640 points, so s is 1. dp
// carries the scale factor over to points and px is one window pixel.
PageRects page_rects(const MenuFrameLayout& layout, PointRect screen, PointRect safe) {
  PageRects r;
  r.screen = screen;
  r.safe = safe;
  // A density of zero or less is replaced by 1, which keeps the divisions below defined.
  const float p = layout.pixels_per_point > 0 ? layout.pixels_per_point : 1.0f;
  r.picture_min = {layout.picture_origin[0] / p, layout.picture_origin[1] / p};
  r.picture_max = {(layout.picture_origin[0] + layout.picture_size[0]) / p,
                   (layout.picture_origin[1] + layout.picture_size[1]) / p};
  r.s = (r.picture_max.x - r.picture_min.x) / 640.0f;
  r.dp = layout.scale_factor / p;
  r.px = 1.0f / p;
  return r;
}

// Empties the painter into the current window's draw list and keeps a copy of the shapes in the
// log. Without a toolkit window the shapes are still logged and cleared, so a page can be drawn
// with nothing on screen.
void MenuUi::flush() {
  if (ImGui::GetCurrentContext() && ImGui::GetCurrentWindowRead()) {
    if (fonts) render::paint_into(painter, *fonts, *ImGui::GetWindowDrawList());
    else render::paint_into(painter, *ImGui::GetCurrentContext(), *ImGui::GetWindowDrawList());
  }
  log.insert(log.end(), painter.shapes().begin(), painter.shapes().end());
  painter.clear();
}

// The salt seeds the hash of the number, so equal numbers under different salts get different ids.
// The same pair gives the same id in each frame, which the toolkit needs to recognise a button
// that is still held.
std::uint32_t menu_id(const char* salt, std::int64_t n) { return ImHashData(&n, sizeof n, ImHashStr(salt)); }
std::uint32_t menu_id(const char* salt, std::string_view key) {
  return ImHashStr(key.data(), key.size(), ImHashStr(salt));
}

// Returns an empty Press when input is not wanted, there is no window, or the toolkit clips the
// item away, so callers can use the result without further checks.
Press menu_button(MenuUi& ui, std::uint32_t id, PointRect rect, bool sense) {
  Press p;
  if (!sense || !ImGui::GetCurrentContext() || !ImGui::GetCurrentWindowRead()) return p;
  const ImRect bb(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1));
  if (!ImGui::ItemAdd(bb, id)) return p;
  const bool clicked = ImGui::ButtonBehavior(bb, id, &p.hovered, &p.held, ImGuiButtonFlags_PressedOnClickRelease);
  const ImGuiIO& io = ImGui::GetIO();
  const float threshold = io.MouseDragThreshold;
  // The toolkit keeps the drag distance squared, hence the squared threshold: with a threshold of
  // 6, a movement of 5 compares 25 with 36 and is no drag.
  const bool dragged = io.MouseDragMaxDistanceSqr[0] > threshold * threshold;
  // Under touch, a press that has moved beyond the threshold does not activate the row even if it
  // is released there. A mouse press is not held to this.
  p.activated = clicked && !(ui.touch_pointer && dragged);
  return p;
}

// The model changes at once, so rows drawn later in the same frame already see the new state. The
// actions it answers with are appended in order and reach the caller through draw_pause_page.
void send(MenuModel& model, const MenuEvent& event, std::vector<MenuAction>& actions) {
  const std::vector<MenuAction> a = model.apply(event);
  actions.insert(actions.end(), a.begin(), a.end());
}

// Each size is the larger of a density-scaled value and a fixed minimum: a Side title is 42 at d =
// 1 and 54 at d = 3. px14 is 14 window pixels in points and keeps the small texts of Side and
// Overlay from going below that. The values are positional, so their order must match the fields
// of PauseMetrics.
PauseMetrics pause_metrics(LayoutMode mode, float d, float px14) {
  PauseMetrics m;
  switch (mode) {
    case LayoutMode::Side:
      m = {std::max(18 * d, 42.0f), std::max(11 * d, 17.0f), 88, std::max(16 * d, 34.0f), 72, std::max(14 * d, 28.0f),
           std::max({11 * d, 16.0f, px14}), std::max({11 * d, 15.0f, px14}), std::max({12 * d, 18.0f, px14}), 134, 72};
      break;
    case LayoutMode::Overlay:
      m = {std::max(18 * d, 34.0f), std::max(11 * d, 15.0f), 54, std::max(16 * d, 28.0f), 42, std::max(14 * d, 22.0f),
           std::max({11 * d, 14.0f, px14}), std::max({11 * d, 14.0f, px14}), std::max({12 * d, 14.0f, px14}), 128, 58};
      break;
    case LayoutMode::Wide:
      m = {std::max(20 * d, 48.0f), std::max(12 * d, 21.0f), 140, std::max(18 * d, 44.0f), 120, std::max(14 * d, 32.0f),
           std::max(12 * d, 19.0f), std::max(12 * d, 16.0f), std::max(12 * d, 24.0f), 0, 100};
      break;
  }
  return m;
}

// Scales the finished sizes, minimums included, so a compact page may go below the floors set in
// pause_metrics. The field order is repeated here and has to follow PauseMetrics too.
PauseMetrics scaled(const PauseMetrics& m, float k) {
  return {m.title * k,     m.subtitle * k,    m.resume_card * k, m.resume_label * k, m.card * k,    m.row_text * k,
          m.footer_text * k, m.hint_chip * k, m.help_text * k,   m.layout_a * k,     m.layout_b * k};
}

// Prefers shrinking to wrapping when little is lacking. A text 200 wide in a space of 180 is set
// at 0.9 of its size to stay on one line. In a space of 100 it wraps instead, since 100 is below
// 0.85 of 200, and it shrinks only if its widest unbreakable piece is too wide.
GalleyRef fit_text(const Painter& painter, const std::string& text, TextStyle style, Rgba colour, float w) {
  const GalleyRef one = painter.layout(text, style, colour, 0);
  const float width = width_of(one);
  if (width > w) {
    if (w >= 0.85f * width) {
      style.size *= w / width;
    } else {
      float widest = 0;
      for (std::string_view line : ui::wrap_lines(text))
        widest = std::max(widest, width_of(painter.layout(std::string(line), style, colour, 0)));
      // The shrinking stops at 0.7: a piece 125 wide in a space of 100 gives 0.8, one of 200 would
      // give 0.5 and is held at 0.7, so it may still be wider than the space.
      if (w < widest) style.size *= std::max(w / widest, 0.7f);
    }
  }
  return painter.layout(text, style, colour, floor10(w));
}

// Measures and paints with the same arithmetic, so a call with paint off tells exactly where a
// painting call will put things. In the result, last_line is the top of the last line relative to
// y, height the lowest painted point, and width the end of the last line.
ChipsExtent paint_hint_chips(Painter& painter, const std::vector<HintPair>& chips, bool paint, float x, float y,
                             float g, float width) {
  ChipsExtent e;
  if (chips.empty()) return e;
  float at = 0;
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const HintPair& c = chips[i];
    const GalleyRef label = painter.layout(c.label, sans(g), menu_colour::MUTED);
    // For a circled key the width is a disc of 1.4 g, a gap of 0.45 g and the label, the same
    // offsets that are used to paint it below.
    const float cw = circled(c.keys) ? width_of(label) + 1.85f * g : hint_chip_size(painter, c.keys, c.label, g);
    if (i > 0) {
      // The first chip is placed without this test, so a chip wider than the space cannot wrap
      // endlessly. With g = 10 and a width of 150, a chip of 60 after 80 would end at 80 + 13 + 60
      // = 153 and moves to a new line, 17 lower.
      if (at + 1.3f * g + cw > width) {
        e.last_line += 1.7f * g;
        at = 0;
      } else {
        at += 1.3f * g;
      }
    }
    const float bottom =
        circled(c.keys) ? std::max(1.32f * g, painted_height(painter, label)) : hint_chip_bottom(painter, c.label, g);
    // The maximum is taken over all chips, because a chip on an earlier line or with a taller
    // label may reach lower than the last one.
    e.height = std::max(e.height, e.last_line + bottom);
    if (paint) {
      const float cx = x + at, cy = y + e.last_line;
      if (circled(c.keys)) {
        painter.circle({cx + 0.7f * g, cy + 0.62f * g}, 0.7f * g, menu_colour::DISC);
        const std::string letter = c.keys == "Ⓐ" ? "A" : "B";
        const GalleyRef lg = painter.layout(letter, sans(0.8f * g), menu_colour::DISC_LETTER);
        painter.text(cx + 0.7f * g - width_of(lg) * 0.5f, cy + 0.62f * g - height_of(lg) * 0.5f, lg,
                     menu_colour::DISC_LETTER);
        paint_galley(painter, label, menu_colour::MUTED, cx + 1.4f * g + 0.45f * g, cy);
      } else {
        paint_hint_label(painter, c.keys, c.label, cx, cy, g);
      }
    }
    at += cw;
  }
  e.width = at;
  return e;
}

// Finds the most equal chips that fit side by side. Three choices 140 wide in a column of 300 need
// 420, then 280, so there are two columns and, rounding up, two rows.
ChipGrid wide_chip_grid(const Painter& painter, const std::vector<std::string>& choices, float t, float column) {
  ChipGrid grid;
  float widest = 0;
  for (const std::string& c : choices) widest = std::max(widest, width_of(painter.layout(c, serif(0.9f * t), {})));
  grid.chip_width = std::max(widest + 12.0f, 120.0f);
  // Stays at 1 when not even one chip fits, and also when there are no choices, where the loop
  // does not run; the division for the rows therefore has no zero divisor.
  grid.columns = 1;
  for (std::size_t n = choices.size(); n >= 1; --n)
    if (static_cast<float>(n) * grid.chip_width <= column) {
      grid.columns = n;
      break;
    }
  grid.rows = std::max<std::size_t>(1, (choices.size() + grid.columns - 1) / grid.columns);
  return grid;
}

// Works out the vertical budget from both ends: the header and Resume from the top, hints, footer,
// notes and help from the bottom, with the rows getting what lies between. Nothing is painted.
// draw_side_overlay calls it twice, first for the width and the unshrunk card, then with the
// extras measured from those.
PausePlan plan_pause_page(const Painter& painter, LayoutMode mode, const PageRects& r, const PausePlanInput& in) {
  PausePlan plan;
  const bool side = mode == LayoutMode::Side;
  const float safe_h = r.safe.height();
  PauseMetrics m = pause_metrics(mode, r.dp, 14.0f * r.px);
  if (side) {
    plan.content_x = r.picture_max.x + 44.0f;
    plan.content_w = r.safe.x1 - 44.0f - plan.content_x;
    // Below 640 points of safe height the whole side page is scaled down in proportion: 544 gives
    // 0.85, while 400 would give 0.625 and is held at 0.72. The Overlay layout has no compact
    // form.
    if (safe_h < 640.0f) {
      plan.compact = true;
      m = scaled(m, std::clamp(safe_h / 640.0f, 0.72f, 1.0f));
    }
  } else {
    // The play area starts 32 units into the picture and is 384 units wide. With s = 1 the content
    // is 336 wide, and its left edge is 32 + 24 - 7 = 49 from the picture's edge.
    const float play_x = r.picture_min.x + 32.0f * r.s;
    plan.content_w = std::min(384.0f * r.s - 48.0f, 396.0f);
    plan.content_x = play_x + (384.0f * r.s - plan.content_w) * 0.5f - 7.0f * r.s;
  }
  plan.metrics = m;
  const bool compact = plan.compact;
  const float half = compact ? 0.5f : 1.0f;

  plan.header_top = side ? r.safe.y0 : r.picture_min.y + 80.0f;
  plan.header_bottom =
      plan.header_top + (compact ? 2.4f * m.title + 20.0f : side ? 160.0f : 116.0f);

  Painter& measure = const_cast<Painter&>(painter);  // measuring only: nothing is recorded
  const ChipsExtent hints = paint_hint_chips(measure, in.hints, false, 0, 0, m.hint_chip, plan.content_w);
  plan.hint_lines_extra = hints.last_line;
  // Hints that wrap to a second line also make a compact page tight, as they take the room meant
  // for the device and version line, which is then not painted.
  plan.tight = compact && (safe_h < 420.0f || hints.last_line > 0.0f);
  // Wrapped hints push their own top upwards, so the last line stays at the same distance from the
  // bottom of the safe area.
  plan.hint_top = r.safe.y1 - (compact ? 40.0f : 60.0f) - hints.last_line;
  plan.footer_line = plan.hint_top - (compact ? (plan.tight ? 4.0f : 34.0f) : 58.0f);

  if (side) {
    // Notes are stacked upwards from the footer line, each at least 26 high. draw_side_overlay
    // repeats this walk when painting, so the two must use the same heights or the notes would run
    // into the help text.
    float first_note = plan.footer_line;
    for (auto it = in.notes.rbegin(); it != in.notes.rend(); ++it) {
      const float h = height_of(painter.layout(*it, sans(m.footer_text), menu_colour::MUTED, floor10(plan.content_w)));
      first_note -= std::max(26.0f, h + 4.0f);
    }
    const float help_h =
        in.help.empty() ? 0.0f : height_of(painter.layout(in.help, sans(m.help_text), menu_colour::HELP,
                                                          floor10(plan.content_w)));
    // The help sits directly above the topmost note and the list ends above the help, so a longer
    // help text or one more note shortens the room for rows.
    const float help_top = first_note - (compact ? 10.0f : 18.0f) - help_h;
    plan.list_end = help_top - (compact ? 8.0f : 14.0f);
  } else {
    plan.list_end = r.picture_min.y + 336.0f * r.s + 12.0f;
  }

  plan.resume_height = m.resume_card * (in.japanese && !compact ? 1.33f : 1.0f);
  plan.card_unshrunk = std::max(m.card, 1.712f * m.row_text);
  // With touch controls a card asks for at least 48 density-scaled units before any shrinking; the
  // lower limit card_min is not raised with it.
  if (in.touch) plan.card_unshrunk = std::max(plan.card_unshrunk, 48.0f * r.dp);
  // The smallest card depends on the room: a flat 48 on a full-size page, 1.35 times the row text
  // on a compact one and 1.18 times on a tight one.
  plan.card_min = compact && plan.tight ? 1.18f * m.row_text : !compact ? 48.0f : 1.35f * m.row_text;
  plan.action_factor = in.japanese && !compact ? 1.33f : 1.0f;
  plan.card = plan.card_unshrunk;
  // The 56 and 36 are the sums of the gaps that draw_side_overlay leaves around its two rules: 14
  // + 10 + 22 + 10 for Side, 10 + 6 + 14 + 6 for Overlay. Changing a gap there means changing the
  // sum here.
  const float avail = plan.list_end - 12.0f - plan.header_bottom - plan.resume_height - (side ? 56.0f : 36.0f) * half;
  const float rows = static_cast<float>(in.value_rows), acts = static_cast<float>(in.action_rows);
  const float need = rows * plan.card + in.extras + acts * plan.card * plan.action_factor;
  // An open confirmation keeps the cards at full size, because its height was measured with the
  // unshrunk card. The last test prevents a division by zero when there are no rows.
  if (!in.confirm_open && need > avail && rows + plan.action_factor * acts > 0) {
    // Example: 400 available for 6 value rows and 2 actions, with factor 1 and no extras, gives
    // 400 / 8 = 50 for a card of 72. With 320 the result would be 40 and is held at 48; the rows
    // then need 384 and the list scrolls.
    const float shrunk = (avail - in.extras) / (rows + plan.action_factor * acts);
    // The inner minimum keeps the lower limit from exceeding the upper one, which std::clamp
    // requires.
    plan.card = std::clamp(shrunk, std::min(plan.card_min, plan.card_unshrunk), plan.card_unshrunk);
  }
  return plan;
}

// Moves the offset no further than needed. With a view of 300, content of 500 and an offset of 0,
// a row from 320 to 380 gives 80. A row taller than the view is aligned at its top, and the final
// clamp keeps the offset between 0 and 200 here.
float scroll_into_view(float offset, float view, float top, float bottom, float content) {
  if (bottom - top > view || top < offset) offset = top;
  else if (bottom > offset + view) offset = bottom - view;
  return std::clamp(offset, 0.0f, std::max(content - view, 0.0f));
}

namespace {

// The scroll offset of the pause page's rows, kept by the toolkit between
// frames (like a scrolled region's own offset) under this key.
constexpr const char* ROWS_SCROLL_KEY = "pause rows scroll";

struct QuickLists {
  std::vector<QuickItem> value, actions;  // value: Hitboxes..Settings (Wide: ..EditTouchLayout)
};

// Resume is left out of both lists because each layout draws it on its own. In Wide, Settings is
// left out as well, since it has a card in the left panel.
QuickLists split_items(const MenuModel& model, bool wide) {
  QuickLists q;
  for (QuickItem item : quick_item_ids(model)) {
    const auto v = static_cast<std::uint8_t>(item);
    if (v >= 1 && v <= (wide ? 5 : 6)) q.value.push_back(item);
    else if (v == 7 || v == 8) q.actions.push_back(item);
  }
  return q;
}

std::string footer_device(const PageContext& page) {
  if (page.ctx.pad_name) return *page.ctx.pad_name;
  return std::string(tr(page.language, page.ctx.touch_controls ? "device_touch" : "device_keyboard"));
}

// Highlight of a pause row or card: focused with keys, hovered with the pointer.
struct RowLook {
  bool focused = false, hovered = false;
};
// Focus and hover exclude each other because they ask for different input kinds, and touch gives
// neither. The hover is read from pending_hover, not from the hover that help_text uses.
RowLook row_look(const MenuModel& m, QuickItem item) {
  RowLook look;
  look.focused = m.input_kind == InputKind::Keys && m.selected_item == item;
  look.hovered = m.input_kind == InputKind::Pointer && m.pending_hover.kind == HoverTarget::Kind::PauseItem &&
                 m.pending_hover.item == static_cast<std::uint8_t>(item);
  return look;
}

// Draws Side and Overlay, which share the order header, Resume, rule, rows, footer and differ in
// position, gaps and footer. All measuring is done before the first shape, as the height of the
// cards depends on how much the footer needs.
void draw_side_overlay(MenuUi& ui, const PageContext& page, std::vector<MenuAction>& actions) {
  Painter& p = ui.painter;
  const PageRects& r = page.rects;
  MenuModel& model = page.model;
  const LayoutMode mode = page.layout.mode;
  const bool side = mode == LayoutMode::Side;
  const bool japanese = page.language == UiLanguage::Japanese;
  const bool confirm = model.confirm != 2;
  const QuickLists items = split_items(model, false);
  const bool touch = page.ctx.touch_controls;

  PausePlanInput in;
  in.hints = key_hints(page.language, page.ctx.pad_name, touch, confirm ? 1 : 0);
  in.notes = pause_notes(page.language, page.ctx);
  // Overlay has no place for the help text, so it is left empty there and takes no part in the
  // plan.
  in.help = side ? help_text(model, page.language).value_or(std::string()) : std::string();
  in.value_rows = items.value.size();
  in.action_rows = items.actions.size();
  in.confirm_open = confirm;
  in.japanese = japanese;
  in.touch = touch;
  // The controls' extras and the confirmation are measured at the unshrunk card.
  PausePlan plan = plan_pause_page(p, mode, r, in);
  in.extras = quick_rows_extra(p, items.value, page, plan.content_w, plan.metrics.row_text, plan.card_unshrunk,
                               plan.metrics);
  if (confirm) {
    PauseMetrics cm = plan.metrics;
    cm.card = plan.card_unshrunk;
    in.confirm_height = confirm_height(p, model.confirm, cm, plan.content_w, page.language);
  }
  plan = plan_pause_page(p, mode, r, in);
  const PauseMetrics& m = plan.metrics;
  const bool compact = plan.compact;
  const float half = compact ? 0.5f : 1.0f;
  const float cx = plan.content_x, cw = plan.content_w;
  const CardStyle style{true, 4.0f};

  // Panel.
  float card_x0 = 0, card_x1 = 0;
  if (side) {
    p.fill(PointRect{r.picture_max.x, r.screen.y0, r.screen.x1, r.screen.y1}, menu_colour::PANEL);
    panel_edges(p, r.picture_max.x, +1, r.screen.y0, r.screen.y1);
    card_x0 = r.picture_max.x + 6.0f;
    card_x1 = r.screen.x1;
  } else {
    // The soft panel goes straight into the draw list, past the painter. Shapes recorded earlier
    // are flushed first, otherwise they would be added after the panel and cover it.
    ui.flush();
    if (ImGui::GetCurrentContext() && ImGui::GetCurrentWindowRead())
      paint_soft_panel(*ImGui::GetWindowDrawList(),
                       PointRect{cx - 64.0f, r.picture_min.y + 16.0f * r.s + 40.0f, cx + cw + 56.0f,
                                 r.picture_min.y + 372.0f * r.s});
    card_x0 = cx - 24.0f;
    card_x1 = cx + cw + 16.0f;
  }
  // Header.
  const float title_y = plan.header_top + (compact ? 20.0f : side ? 44.0f : 32.0f);
  paint_serif_title(p, std::string(tr(page.language, "paused_title")), stage_line(page.language, page.ctx.stage, true),
                    cx, title_y, m.title, m.subtitle);
  // Resume.
  float y = plan.header_bottom;
  // Draws at the current y and moves y down by the height. The loop over the slots sets y before
  // each call, so there the advance does not matter.
  auto card = [&](QuickItem item, float height, float row_text, bool default_card) {
    CardArgs a;
    a.card = PointRect{card_x0, y, card_x1, y + height};
    a.content = PointRect{cx, y, cx + cw, y + height};
    a.item = item;
    a.metrics = &m;
    a.row_text = row_text;
    a.style = style;
    a.default_card = default_card;
    draw_item_card(ui, page, a, actions);
    y += height;
  };
  {
    PauseMetrics rm = m;
    (void)rm;
    card(QuickItem::Resume, plan.resume_height, m.resume_label, true);
  }
  y += (side ? 14.0f : 10.0f) * half;
  rule(p, side ? r.picture_max.x + 6.0f : cx - 24.0f, side ? r.screen.x1 : cx + cw + 16.0f, y);
  y += (side ? 10.0f : 6.0f) * half;
  // The rows below the rule, laid out first: when they need more than the
  // list area even at their smallest, that part scrolls, only wholly visible
  // rows are drawn, and a highlighted row the keys moved to is scrolled into view.
  struct Slot {
    enum class Kind : std::uint8_t { Card, Rule, Confirm } kind;
    QuickItem item = QuickItem::Resume;
    float top = 0, height = 0;
  };
  std::vector<Slot> slots;
  float content = 0;
  for (QuickItem item : items.value) {
    const RowControl control = quick_row_control(item, page);
    const RowControlLayout lay =
        card_control_layout(p, quick_item_label(page.language, item), control, cw, m.row_text, m.layout_a, m.layout_b);
    const float ch = row_control_size(p, control, lay.metrics, cw - lay.control_x);
    // A card grows only when its control, with 6 points to spare, is taller: a card of 50 stays 50
    // for a control of 40 and becomes 66 for one of 60.
    const float h = plan.card + std::max(ch + 6.0f - plan.card, 0.0f);
    slots.push_back({Slot::Kind::Card, item, content, h});
    content += h;
  }
  if (!items.actions.empty()) {
    // The rule above the actions is always there for the normal list. With a confirmation open it
    // is dropped, along with its gaps, when the confirmation would otherwise reach past the end of
    // the list.
    const bool separator = !confirm || !(y + content + in.confirm_height > plan.list_end - 12.0f);
    if (separator) {
      content += (side ? 22.0f : 14.0f) * half;
      slots.push_back({Slot::Kind::Rule, QuickItem::Resume, content, 0});
      content += (side ? 10.0f : 6.0f) * half;
    }
    if (!confirm) {
      for (QuickItem item : items.actions) {
        slots.push_back({Slot::Kind::Card, item, content, plan.card * plan.action_factor});
        content += plan.card * plan.action_factor;
      }
    } else {
      // The confirmation takes the place of Retry and Quit as one tall slot, so scrolling treats
      // question and answers as a unit.
      slots.push_back({Slot::Kind::Confirm, QuickItem::Resume, content + 6.0f, in.confirm_height});
      content += 6.0f + in.confirm_height;
    }
  }
  const float rows_top = y, view = std::max(plan.list_end - 12.0f - rows_top, 0.0f);
  // Half a point of tolerance keeps rounding in the summed heights from starting a scroll when the
  // rows fit exactly, as they do after shrinking.
  const bool scrolls = content > view + 0.5f;
  float offset = 0;
  if (scrolls && ImGui::GetCurrentContext() && ImGui::GetCurrentWindowRead()) {
    ImGuiStorage& kept = *ImGui::GetStateStorage();
    const ImGuiID key = ImHashStr(ROWS_SCROLL_KEY);
    offset = kept.GetFloat(key, 0.0f);
    // Only when the model asks for the focus to be shown is the offset adjusted; otherwise the
    // kept offset stands.
    if (model.keys_focus_visible) {
      for (const Slot& s : slots) {
        const RowLook look = s.kind == Slot::Kind::Card ? row_look(model, s.item) : RowLook{};
        // The keys' focus is on the answers while a confirmation is open.
        if (look.focused || look.hovered || (s.kind == Slot::Kind::Confirm && model.input_kind == InputKind::Keys))
          offset = scroll_into_view(offset, view, s.top, s.top + s.height, content);
      }
    }
    // The kept offset may date from a frame with longer content or a smaller view, so it is
    // limited again before it is used and stored.
    offset = std::clamp(offset, 0.0f, content - view);
    kept.SetFloat(key, offset);
  }
  for (const Slot& s : slots) {
    const float top = rows_top + s.top - offset;
    // No clipping is set up here, so a row that sticks out of the view by more than the tolerance
    // is left out altogether. It is then neither painted nor open to presses.
    if (scrolls && (s.top - offset < -0.5f || s.top + s.height - offset > view + 0.5f)) continue;
    switch (s.kind) {
      case Slot::Kind::Card:
        y = top;
        card(s.item, s.height, m.row_text, false);
        break;
      case Slot::Kind::Rule: rule(p, card_x0, card_x1, top); break;
      case Slot::Kind::Confirm: {
        PauseMetrics cm = m;
        // While a confirmation is open the plan does not shrink cards, so this equals the unshrunk
        // card that confirm_height was measured with.
        cm.card = plan.card;
        confirm_rows(ui, model.confirm, cm, model, style, cx, top, cw, card_x0, card_x1, true, page.language, actions);
        break;
      }
    }
  }
  // A scrolled list ends at the view, not at its full content; the Overlay footer starts from this
  // position.
  y = rows_top + (scrolls ? view : content);
  // Footer.
  if (side) {
    rule(p, cx, cx + cw, plan.list_end);
    if (!in.help.empty())
      paint_galley(p, p.layout(in.help, sans(m.help_text), menu_colour::HELP, floor10(cw)), menu_colour::HELP, cx,
                   plan.list_end + 14.0f);
    float ny = plan.footer_line;
    std::vector<std::pair<float, GalleyRef>> notes;
    // Walks from the last note to the first, as the plan does, so the last note lies just above
    // the footer line and the reading order is kept.
    for (auto it = in.notes.rbegin(); it != in.notes.rend(); ++it) {
      const GalleyRef g = p.layout(*it, sans(m.footer_text), menu_colour::MUTED, floor10(cw));
      ny -= std::max(26.0f, height_of(g) + 4.0f);
      notes.emplace_back(ny, g);
    }
    for (const auto& [ny2, g] : notes) paint_galley(p, g, menu_colour::MUTED, cx, ny2);
    // On a tight page the device and version are dropped; the plan leaves just 4 points between
    // the footer line and the hints there.
    if (!(compact && plan.tight)) {
      const GalleyRef left = p.layout(footer_device(page), sans(m.footer_text), menu_colour::MUTED);
      const GalleyRef right = p.layout(version_text(page.language), sans(m.footer_text), menu_colour::MUTED);
      paint_galley(p, left, menu_colour::MUTED, cx, plan.footer_line);
      float ry = plan.footer_line;
      // If both texts and a gap of 24 do not fit on one line, the version moves up by one and a
      // half text sizes instead of overlapping the device name.
      if (width_of(left) + 24.0f + width_of(right) > cw) ry -= 1.5f * m.footer_text;
      paint_galley(p, right, menu_colour::MUTED, cx + cw - width_of(right), ry);
    }
    paint_hint_chips(p, in.hints, true, cx, plan.hint_top, m.hint_chip, cw);
  } else {
    // Starts below the rows or the end of the list, whichever is lower, so an oversized list
    // pushes the footer down rather than being painted over.
    float fy = std::max(y, plan.list_end) + 8.0f;
    rule(p, cx, cx + cw, fy);
    fy += 8.0f;
    for (const std::string& n : in.notes) {
      const GalleyRef g = p.layout(n, sans(m.footer_text), menu_colour::HELP, floor10(cw));
      paint_galley(p, g, menu_colour::HELP, cx, fy);
      fy += height_of(g) + 6.0f;
    }
    // The device line goes between the notes and the hints only when what
    // is then painted lowest still ends within 360 s of the picture's top.
    const GalleyRef device =
        p.layout(device_line(page.language, page.ctx.pad_name, touch), sans(m.footer_text), menu_colour::MUTED,
                 floor10(cw));
    const ChipsExtent hints = paint_hint_chips(p, in.hints, false, 0, 0, m.hint_chip, cw);
    // With hints the lowest point is theirs, below the device line and its gap; without them it is
    // the device text with its shadow. The hints are measured first for this and painted
    // afterwards in either case.
    const float lowest = in.hints.empty() ? painted_height(p, device) : height_of(device) + 6.0f + hints.height;
    if (fy + lowest <= r.picture_min.y + 360.0f * r.s) {
      paint_galley(p, device, menu_colour::MUTED, cx, fy);
      fy += height_of(device) + 6.0f;
    }
    paint_hint_chips(p, in.hints, true, cx, fy, m.hint_chip, cw);
  }
}

// The value and plain rows of the right panel in `Wide`.
float wide_row_height(const Painter& p, QuickItem item, const RowControl& control, float t, float column) {
  // The parts are the label line, the 120 high step buttons, a strip of 40 with the bar at its
  // middle, and 16 below. draw_wide places the same parts by the same numbers.
  if (item == QuickItem::Volume) return 1.75f * t + 120.0f + 40.0f + 16.0f;
  // Each line of chips takes 120. A result of 0 for the remaining controls tells draw_wide to size
  // the row by its label instead.
  if (const auto* c = std::get_if<RowControl::Choices>(&control.kind))
    return 1.75f * t + 120.0f * static_cast<float>(wide_chip_grid(p, c->labels, t, column).rows) + 16.0f;
  return 0.0f;
}

// Fills a panel on each side of the picture. The left one has the header at the top and its cards
// stacked from the bottom; the right one has the quick rows, also anchored at the bottom. Nothing
// here scrolls or shrinks.
void draw_wide(MenuUi& ui, const PageContext& page, std::vector<MenuAction>& actions) {
  Painter& p = ui.painter;
  const PageRects& r = page.rects;
  MenuModel& model = page.model;
  const PauseMetrics m = pause_metrics(LayoutMode::Wide, r.dp, 14.0f * r.px);
  const float t = m.row_text;
  const bool confirm = model.confirm != 2;
  const QuickLists items = split_items(model, true);
  const CardStyle style{false, 5.0f};

  // Panels.
  p.fill(PointRect{r.screen.x0, r.screen.y0, r.picture_min.x, r.screen.y1}, menu_colour::PANEL);
  panel_edges(p, r.picture_min.x, -1, r.screen.y0, r.screen.y1);
  p.fill(PointRect{r.picture_max.x, r.screen.y0, r.screen.x1, r.screen.y1}, menu_colour::PANEL);
  panel_edges(p, r.picture_max.x, +1, r.screen.y0, r.screen.y1);

  // Left header.
  const float lx = r.safe.x0 + 20.0f;
  const float wrap = floor10(r.picture_min.x - 36.0f - 3.5f * r.px);
  float y = r.safe.y0 + 44.0f;
  y += paint_serif_title(p, std::string(tr(page.language, "paused_title")),
                         stage_line(page.language, page.ctx.stage, false), lx, y, m.title, m.subtitle);
  y += 24.0f;
  for (const std::string& n : pause_notes(page.language, page.ctx)) {
    const GalleyRef g = p.layout(n, sans(m.footer_text), menu_colour::HELP, wrap);
    paint_galley(p, g, menu_colour::HELP, lx, y);
    y += height_of(g) + 4.0f;
  }
  paint_galley(p, p.layout(device_line(page.language, page.ctx.pad_name, page.ctx.touch_controls),
                           sans(m.footer_text), menu_colour::MUTED, wrap),
               menu_colour::MUTED, lx, y);

  // Left bottom: stacked upwards.
  const float card_x0 = r.safe.x0 + 6.0f, card_x1 = r.picture_min.x - 6.0f;
  const float cw = floor10(card_x1 - 14.0f - lx);
  auto card = [&](QuickItem item, float top, float height, float row_text, bool default_card) {
    CardArgs a;
    a.card = PointRect{card_x0, top, card_x1, top + height};
    a.content = PointRect{lx, top, lx + cw, top + height};
    a.item = item;
    a.metrics = &m;
    a.row_text = row_text;
    a.style = style;
    a.default_card = default_card;
    draw_item_card(ui, page, a, actions);
  };
  float bottom = r.safe.y1 - 40.0f;
  if (!confirm) {
    // Built upwards, so the list is walked backwards: the last action gets the lowest place and
    // the order from top to bottom stays that of the list.
    for (auto it = items.actions.rbegin(); it != items.actions.rend(); ++it) {
      const float h = card_height(p, quick_item_label(page.language, *it), cw, 0.94f * t, m.card);
      bottom -= h;
      card(*it, bottom, h, 0.94f * t, false);
    }
  } else {
    // The confirmation replaces the action cards, and the Settings and Resume cards are not drawn
    // while it is open.
    const float h = confirm_height(p, model.confirm, m, cw, page.language);
    bottom -= h;
    confirm_rows(ui, model.confirm, m, model, style, lx, bottom, cw, card_x0, card_x1, true, page.language, actions);
  }
  rule(p, card_x0, card_x1, bottom - 16.0f);
  bottom -= 24.0f;
  if (!confirm) {
    const float sh = card_height(p, quick_item_label(page.language, QuickItem::Settings), cw, t, m.card);
    bottom -= sh;
    card(QuickItem::Settings, bottom, sh, t, false);
    bottom -= m.resume_card;
    card(QuickItem::Resume, bottom, m.resume_card, m.resume_label, true);
  }

  // Right panel: the quick rows anchored at the bottom.
  const float rx0 = r.picture_max.x + 20.0f, rx1 = r.safe.x1 - 20.0f;
  const float column = rx1 - rx0;
  // Heights are collected before painting because the block is anchored at the bottom and its top
  // is known only from the total. The controls are kept as well, so each row is painted from the
  // same state that it was measured with.
  std::vector<float> heights;
  std::vector<RowControl> controls;
  float total = 0;
  for (QuickItem item : items.value) {
    RowControl control = quick_row_control(item, page);
    float h = wide_row_height(p, item, control, t, column);
    // Exactly 0 is the sign for a row without its own measure, so the comparison needs no
    // tolerance. Such a row is at least 120 high.
    if (h == 0.0f) {
      const GalleyRef g = fit_text(p, quick_item_label(page.language, item), serif(t), menu_colour::LABEL, column - t);
      h = std::max(120.0f, height_of(g) + 40.0f);
    }
    heights.push_back(h);
    controls.push_back(std::move(control));
    total += h;
  }
  float top = r.safe.y1 - 40.0f - total;
  if (!items.value.empty()) {
    const GalleyRef heading =
        p.layout(std::string(tr(page.language, "quick_settings")), serif(0.95f * m.subtitle), menu_colour::HEADING);
    paint_text_outlined(p, heading, rx0, top - 24.0f - height_of(heading));
    rule(p, rx0, rx1, top - 12.0f);
  }
  for (std::size_t i = 0; i < items.value.size(); ++i) {
    const QuickItem item = items.value[i];
    const auto v = static_cast<std::uint8_t>(item);
    const PointRect row{rx0, top, rx1, top + heights[i]};
    // While a confirmation is open the rows are still painted but take no input, and the highlight
    // is suppressed below.
    const Press press = menu_button(ui, menu_id("quick", v), row, !confirm);
    if (press.hovered) send(model, MenuEvent::hover_of({HoverTarget::Kind::PauseItem, v, 0}), actions);
    // Read after the hover has been sent, so the model already knows about this frame's pointer
    // when the look is decided.
    const RowLook look = confirm ? RowLook{} : row_look(model, item);
    const bool lit = look.focused || look.hovered;
    const bool pressed = !confirm && press.held;
    paint_row_frame(p, row, look.focused, look.hovered, pressed, 5.0f);
    const Rgba label_colour = lit ? menu_colour::BRIGHT : menu_colour::LABEL;
    const RowControl& control = controls[i];
    const std::string label = quick_item_label(page.language, item);
    if (std::holds_alternative<RowControl::None>(control.kind)) {
      const GalleyRef g = fit_text(p, label, serif(t), label_colour, column - 16.0f);
      paint_galley_glow(p, g, label_colour, lit, rx0 + 8.0f, top + (heights[i] - height_of(g)) * 0.5f);
      if (item == QuickItem::EditTouchLayout)
        paint_chevron(p, menu_colour::MUTED, rx1 - 8.0f, top + heights[i] * 0.5f, 0.85f * t);
    } else {
      const GalleyRef g = fit_text(p, label, serif(t), label_colour, column - 16.0f);
      paint_galley_glow(p, g, label_colour, lit, rx0 + 8.0f, top + (1.75f * t - height_of(g)) * 0.5f);
      const float body = top + 1.75f * t;
      if (const auto* slider = std::get_if<RowControl::Slider>(&control.kind)) {
        const PointRect minus{rx0, body, rx0 + 120.0f, body + 120.0f};
        const PointRect plus{rx1 - 120.0f, body, rx1, body + 120.0f};
        const std::uint32_t row_id = menu_id("quick", v);
        const Press dm = menu_button(ui, row_id_hash(row_id, "step", -1), minus, !confirm);
        const Press dp = menu_button(ui, row_id_hash(row_id, "step", 1), plus, !confirm);
        p.fill(minus, lit || dm.held ? menu_colour::STEP_LIT : menu_colour::STEP);
        p.fill(plus, lit || dp.held ? menu_colour::STEP_LIT : menu_colour::STEP);
        const float my = body + 60.0f;
        p.triangle({rx0 + 60.0f - 8.6f, my}, {rx0 + 60.0f + 8.6f, my - 10.0f}, {rx0 + 60.0f + 8.6f, my + 10.0f},
                   label_colour);
        p.triangle({rx1 - 60.0f + 8.6f, my}, {rx1 - 60.0f - 8.6f, my + 10.0f}, {rx1 - 60.0f - 8.6f, my - 10.0f},
                   label_colour);
        const GalleyRef value = p.layout(slider->value_text, sans(t), menu_colour::BRIGHT);
        const GalleyRef unit = p.layout(slider->unit_text, sans(0.7f * t), menu_colour::MUTED);
        // The unit with its gap of 4 counts only when there is one, so a value without a unit is
        // still centred between the buttons.
        const float text_w = width_of(value) + (slider->unit_text.empty() ? 0.0f : 4.0f + width_of(unit));
        const float vx = (rx0 + rx1 - text_w) * 0.5f;
        paint_galley(p, value, menu_colour::BRIGHT, vx, my - height_of(value) * 0.5f);
        if (!slider->unit_text.empty())
          paint_galley(p, unit, menu_colour::MUTED, vx + width_of(value) + 4.0f,
                       my - height_of(value) * 0.5f + 0.25f * t);
        const float bar_y = body + 120.0f + 20.0f;
        paint_slider_bar(p, lit, rx0 + 8.0f, rx1 - 8.0f, bar_y, slider->fraction);
        std::optional<float> drag;
        // The area that takes the drag reaches 16 points above and below the bar, so the thin bar
        // does not have to be hit exactly.
        if (!confirm) drag = slider_drag_value(row_id, PointRect{rx0 + 8.0f, bar_y - 16.0f, rx1 - 8.0f, bar_y + 16.0f});
        // One edit at most is sent per frame, and a dragged value has priority over the steps.
        if (drag) send(model, MenuEvent::set_value(MenuTarget::PauseItem, v, 0, RowEdit::set(*drag)), actions);
        else if (dm.activated) send(model, MenuEvent::set_value(MenuTarget::PauseItem, v, 0, RowEdit::step(-1)), actions);
        else if (dp.activated) send(model, MenuEvent::set_value(MenuTarget::PauseItem, v, 0, RowEdit::step(1)), actions);
      } else if (const auto* c = std::get_if<RowControl::Choices>(&control.kind)) {
        const ChipGrid grid = wide_chip_grid(p, c->labels, t, column);
        RowMetrics rm;
        rm.label_size = 0.9f * t;
        rm.value_size = 0.8f * t;
        rm.chip_pad = 12.0f;
        rm.step_width = 120.0f;
        rm.step_height = 120.0f;
        rm.touch = true;
        rm.align_end = true;
        for (std::size_t line = 0; line < grid.rows; ++line) {
          const std::size_t first = line * grid.columns;
          // The inner minimum keeps the unsigned subtraction from wrapping round when a line would
          // start past the last label. With three labels in two columns the second line starts at
          // 2 and has one chip.
          const std::size_t count = std::min(grid.columns, c->labels.size() - std::min(first, c->labels.size()));
          if (count == 0) break;
          RowControl part;
          RowControl::Choices sub;
          sub.labels.assign(c->labels.begin() + static_cast<std::ptrdiff_t>(first),
                            c->labels.begin() + static_cast<std::ptrdiff_t>(first + count));
          // The selection is turned into an index within this line and is set only on the line
          // that holds it, so one chip at most is marked in the whole grid.
          if (c->selected && *c->selected >= first && *c->selected < first + count) sub.selected = *c->selected - first;
          part.kind = std::move(sub);
          // A short last line gets a proportional width, so its chips are as wide as those above:
          // one chip of two columns in 300 gets 150.
          const float w = column * static_cast<float>(count) / static_cast<float>(grid.columns);
          const float ly = body + 120.0f * static_cast<float>(line);
          // Multiplying the item number by 64 keeps the ids of different items apart as long as a
          // grid has no more than 64 lines.
          const RowAction edit = settings_row(p, menu_id("quick chips", static_cast<std::int64_t>(v) * 64 + line),
                                              PointRect{rx0, ly, rx0 + w, ly + 120.0f}, part, lit, rm);
          // The index reported is local to the line; adding first turns it back into the choice's
          // index in the full list.
          if (edit && edit->kind == RowEdit::Kind::Select && !confirm)
            send(model, MenuEvent::set_value(MenuTarget::PauseItem, v, 0, RowEdit::select(edit->index + first)),
                 actions);
        }
      }
    }
    if (press.activated && !confirm) send(model, MenuEvent::activate(MenuTarget::PauseItem, v), actions);
    // The rule lies within the row's own height, 8 above its end, and the last row has none.
    if (i + 1 < items.value.size()) rule(p, rx0, rx1, top + heights[i] - 8.0f);
    top += heights[i];
  }
}

}  // namespace

// Wide has its own painter; Side and Overlay share the other. Events have already been applied to
// the model when this returns, and the actions are what remains for the caller to carry out.
std::vector<MenuAction> draw_pause_page(MenuUi& ui, const PageContext& page) {
  std::vector<MenuAction> actions;
  if (page.layout.mode == LayoutMode::Wide) draw_wide(ui, page, actions);
  else draw_side_overlay(ui, page, actions);
  return actions;
}

}  // namespace velk::portmenu
