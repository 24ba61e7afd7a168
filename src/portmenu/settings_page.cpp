// The settings page's frame: panel, header with the back button, the section
// column (`Wide`) or the tab strip, and the footer; the rows are the list's.
#include "portmenu/settings_page.hpp"
#include "portmenu/page_paint.hpp"

#include <imgui.h>

#include <algorithm>

#include "launcher/hints.hpp"
#include "launcher/paint.hpp"

namespace velk::portmenu {

namespace {

using namespace page_paint;

// The edge lines right of a panel's left edge, or left of a right edge.
void edges(Painter& p, float edge, int dir, const PointRect& screen) {
  // Offsets count in the painter's pixels, not in points. A left edge gets its lines at 0 and +3,
  // a right edge at -1 and -4, so both pairs are 3 apart and fall on the panel's own side.
  const float px = p.pixel();
  if (dir > 0) {
    vline(p, edge, screen.y0, screen.y1, menu_colour::EDGE_OUTER);
    vline(p, edge + 3.0f * px, screen.y0, screen.y1, menu_colour::EDGE_INNER);
  } else {
    vline(p, edge - px, screen.y0, screen.y1, menu_colour::EDGE_OUTER);
    vline(p, edge - 4.0f * px, screen.y0, screen.y1, menu_colour::EDGE_INNER);
  }
}

// With key input and no focused row, the focus is on the sections. Both layouts fill the current
// section's background only then; its underline is drawn for every kind of input.
bool on_sections(const MenuModel& m) { return m.input_kind == InputKind::Keys && !m.focused_row; }

// Keeps the order of the store's sections, so a label's index is also the index compared with
// `model.section` and sent with a Section event.
std::vector<std::string> section_labels(const MenuModel& m, UiLanguage lang) {
  std::vector<std::string> out;
  for (Group g : m.store.sections()) out.push_back(group_label(lang, g));
  return out;
}

// Only the size at which `tab_text_size` starts; the display scale can raise it and a narrow page
// can lower it.
float tab_base(UiLanguage lang) {
  switch (lang) {
    case UiLanguage::Japanese: return 22.0f;
    case UiLanguage::Russian: return 16.0f;
    default: return 20.0f;
  }
}

// Estimates the strip as drawn below. The gaps come to 1.4 × size for each tab plus one more: five
// tabs at 20 give 168, while the drawn gaps are 4 × 28 between tabs and 2 × 19.6 beside the caps,
// 151.2 in all. The estimate therefore errs on the wide side.
float strip_width(const Painter& p, const std::vector<std::string>& labels, float size, const std::string& left,
                  const std::string& right) {
  float w = 1.4f * size * static_cast<float>(labels.size() + 1);
  for (const std::string& l : labels) w += width_of(p.layout(l, serif(size), menu_colour::MUTED));
  // The same formula as `cap_size` in `draw_settings_page`; change both together, or the measured
  // strip no longer matches the painted one.
  const float cap = std::max(0.8f * size, 11.0f);
  if (!left.empty()) w += keycap_size(p, left, cap);
  if (!right.empty()) w += keycap_size(p, right, cap);
  return w;
}

}  // namespace

// The floors rule at small scales. At d = 1.5, `Wide` gets detail 24 and label 28 (not 18 and 21),
// the other modes 19 and 25. At d = 3 all modes get 36 and 42.
SettingsSizes settings_sizes(LayoutMode mode, float d) {
  if (mode == LayoutMode::Wide) return {std::max(12 * d, 24.0f), std::max(14 * d, 28.0f), 132.0f, 0.0f};
  return {std::max(12 * d, 19.0f), std::max(14 * d, 25.0f), 70.0f, 440.0f};
}

// Every step lays out all labels again, because both the text and the key caps change with the
// size. At dp 2 a default-language strip starts at 26 rather than 20. A strip still too wide at 13
// is returned at 13 all the same, so callers can't take the result as proof that it fits.
float tab_text_size(const Painter& painter, const std::vector<std::string>& labels, UiLanguage lang, float content_w,
                    float dp, const std::string& left, const std::string& right) {
  float size = std::max(tab_base(lang), 13.0f * dp);
  // Bounded: the size falls by 1 a step and stops at 13.
  while (size > 13.0f && strip_width(painter, labels, size, left, right) > content_w) size = std::max(size - 1.0f, 13.0f);
  return size;
}

// Shares the height out evenly up to a cap: 600 over 6 sections gives 100 each, over 4 it gives
// 120 rather than 150. The zero test keeps an empty store from dividing by zero.
float wide_section_height(float available, std::size_t sections) {
  if (sections == 0) return 0.0f;
  return std::min(available / static_cast<float>(sections), 120.0f);
}

// The name is the whole identity of the button within the "settings page" ids, so it must differ
// from "back" and "scroll", which are used under the same prefix.
bool page_button_activated(MenuUi& ui, PointRect rect, const char* name) {
  return menu_button(ui, menu_id("settings page", std::string_view(name)), rect).activated;
}

// Paints the frame for the layout mode, sends the model an event for each activated button and
// gathers the resulting actions. Both branches fill in `list`, which `draw_row_list` then uses;
// activating the back button returns before that.
std::vector<MenuAction> draw_settings_page(MenuUi& ui, const PageContext& page) {
  std::vector<MenuAction> actions;
  Painter& p = ui.painter;
  const PageRects& r = page.rects;
  MenuModel& model = page.model;
  const float d = r.dp;
  const SettingsSizes sizes = settings_sizes(page.layout.mode, d);
  const std::vector<std::string> labels = section_labels(model, page.language);
  const bool pad = page.ctx.pad_name.has_value();
  const bool touch = page.ctx.touch_controls;
  const std::string device = device_line(page.language, page.ctx.pad_name, touch);
  RowListArgs list;
  list.sizes = sizes;

  if (page.layout.mode == LayoutMode::Wide) {
    p.fill(PointRect{r.screen.x0, r.screen.y0, r.picture_min.x, r.screen.y1}, menu_colour::PANEL);
    edges(p, r.picture_min.x, -1, r.screen);
    // Header: the whole rectangle is the back button.
    const float hx = r.safe.x0 + 20.0f, hy = r.safe.y0 + 24.0f;
    // The header stays at least 10 wide even when the picture starts close to the safe area's left
    // edge.
    const PointRect header{hx, hy, std::max(r.picture_min.x - 36.0f, hx + 10.0f), hy + 120.0f};
    const bool back = menu_button(ui, menu_id("settings page", std::string_view("back")), header).activated;
    const float hs = 1.14f * sizes.label;
    const GalleyRef chevron = p.layout("‹", sans(hs), menu_colour::MUTED);
    paint_galley(p, chevron, menu_colour::MUTED, hx, hy + (120.0f - height_of(chevron)) * 0.5f);
    const float tx = hx + width_of(chevron) + 14.0f;
    const GalleyRef title =
        fit_text(p, std::string(tr(page.language, "paused_title")), serif(hs), menu_colour::LABEL, header.x1 - tx);
    paint_galley(p, title, menu_colour::LABEL, tx, hy + (120.0f - height_of(title)) * 0.5f);
    // Tested after the header is painted. The return skips the sections and the rows, so no
    // further event reaches the model in the frame that left the page.
    if (back) {
      send(model, MenuEvent::activate(MenuTarget::Back, 0), actions);
      return actions;
    }
    rule(p, header.x0, header.x1, r.safe.y0 + 156.0f);
    // Section column.
    const float top = r.safe.y0 + 168.0f, bottom = r.safe.y1 - 96.0f;
    // The column lies between the header rule and the device line. With a safe height of 1080 it
    // has 1080 - 168 - 96 = 816 points: eight sections get 102 each, six are capped at 120.
    const float rh = wide_section_height(bottom - top, labels.size());
    const float ls = std::max(14 * d, page.language == UiLanguage::Russian ? 28.0f : 30.0f);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const PointRect row{r.screen.x0 + r.px, top + rh * static_cast<float>(i), r.picture_min.x - 6.0f,
                          top + rh * static_cast<float>(i + 1)};
      const bool current = i == model.section;
      if (current && on_sections(model)) {
        p.fill(row, menu_colour::FILLED);
        // The focus bar is 0.6 of the row high and centred: in a row of 120 it runs from 24 to 96.
        const float bh = 0.6f * row.height();
        p.fill(PointRect{row.x0, row.y0 + (row.height() - bh) * 0.5f, row.x0 + 5.0f, row.y0 + (row.height() + bh) * 0.5f},
               menu_colour::HEADING);
      }
      const Rgba colour = current ? menu_colour::BRIGHT : menu_colour::MUTED;
      const GalleyRef g = p.layout(labels[i], serif(ls), colour);
      const float ty = row.y0 + (row.height() - height_of(g)) * 0.5f;
      paint_galley(p, g, colour, hx, ty);
      if (current) p.fill(PointRect{hx, ty + height_of(g) + 8.0f, hx + width_of(g), ty + height_of(g) + 11.0f}, menu_colour::HEADING);
      if (menu_button(ui, menu_id("tab", static_cast<std::int64_t>(i)), row).activated)
        send(model, MenuEvent::activate(MenuTarget::Section, 0, i), actions);
    }
    paint_galley(p, p.layout(device, sans(std::max(12 * d, 19.0f)), menu_colour::MUTED), menu_colour::MUTED, hx,
                 r.safe.y1 - 80.0f);
    // The right area with the rows.
    const float edge = r.picture_min.x + 416.0f * r.s;
    p.fill(PointRect{edge, r.screen.y0, r.screen.x1, r.screen.y1}, menu_colour::PANEL);
    ui.opaque_from_x = edge;
    edges(p, edge, +1, r.screen);
    list.panel_left = edge;
    list.content_x = edge + 48.0f;
    list.content_w = std::max(r.safe.x1 - 64.0f - list.content_x, 10.0f);
    list.top = r.safe.y0 + 24.0f;
  } else {
    const bool side = page.layout.mode == LayoutMode::Side;
    // Outside `Side` the panel starts at least 534 left of the safe area's right edge. Less the
    // margins of 36 and 28, that guarantees a content width of 470, however far right the picture
    // sits.
    const float edge = side ? r.picture_min.x + 421.33f * r.s : std::min(r.picture_min.x + 360.0f * r.s, r.safe.x1 - 534.0f);
    p.fill(PointRect{edge, r.screen.y0, r.screen.x1, r.screen.y1}, menu_colour::PANEL);
    ui.opaque_from_x = edge;
    edges(p, edge, +1, r.screen);
    const float x = edge + (side ? 52.0f : 36.0f);
    const float right = r.safe.x1 - (side ? 44.0f : 28.0f);
    paint_serif_title(p, std::string(tr(page.language, "settings_heading")),
                      std::string(tr(page.language, "settings_caption")), x, r.safe.y0 + 30.0f, std::max(18 * d, 40.0f),
                      std::max(11 * d, 16.0f));
    // Back: the key cap, a gap of 10, then "‹ Paused", right-aligned.
    {
      const float bs = std::max(11 * d, 17.0f);
      const GalleyRef text =
          p.layout("‹ " + std::string(tr(page.language, "paused_title")), sans(bs), menu_colour::MUTED);
      const float ty = r.safe.y0 + 48.0f;
      // Placed from right to left: the text ends at the right margin, then the cap goes before it.
      // The pad's key wins over the keyboard's, and a touch device without a pad shows no cap.
      const float tx = right - width_of(text);
      const bool cap = pad || !touch;
      const float cs = 11.0f * d;
      const std::string key = pad ? "B" : "X";
      const float cw = cap ? keycap_size(p, key, cs) : 0.0f;
      const float cx = cap ? tx - 10.0f - cw : tx;
      if (cap) paint_key_hint(p, key, cx, ty + height_of(text) * 0.5f, cs);
      paint_galley(p, text, menu_colour::MUTED, tx, ty);
      // Starts at the cap when there is one, so a press on the key picture also goes back.
      const PointRect hit{cx, ty - 8.0f, right, ty + height_of(text) + 8.0f};
      if (menu_button(ui, menu_id("settings page", std::string_view("back")), hit).activated) {
        send(model, MenuEvent::activate(MenuTarget::Back, 0), actions);
        return actions;
      }
    }
    // Tab strip.
    const float strip = r.safe.y0 + 126.0f;
    const bool caps = pad || !touch;
    const std::string left_cap = caps ? (pad ? "LB" : "Q") : std::string();
    const std::string right_cap = caps ? (pad ? "RB" : "E") : std::string();
    const float size = tab_text_size(p, labels, page.language, right - x, d, left_cap, right_cap);
    const float cap_size = std::max(0.8f * size, 11.0f);
    // A fixed sample with a tall letter and a descender gives the line's centre, so the caps don't
    // depend on which labels the strip holds.
    const GalleyRef probe = p.layout("Ag", serif(size), menu_colour::MUTED);
    const float centre = strip + height_of(probe) * 0.5f;
    float at = x;
    if (!left_cap.empty()) at += paint_key_hint(p, left_cap, at, centre, cap_size) + 0.98f * size;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const bool current = i == model.section;
      const Rgba colour = current ? menu_colour::BRIGHT : menu_colour::MUTED;
      const GalleyRef g = p.layout(labels[i], serif(size), colour);
      // Reaches 8 past the text on each side. Tabs are 1.4 × size apart and the size is at least
      // 13, so the gap is 18.2 or more and neighbouring areas never overlap.
      const PointRect hit{at - 8.0f, strip - 10.0f, at + width_of(g) + 8.0f, strip + height_of(g) + 14.0f};
      if (current && on_sections(model)) {
        p.fill(hit, menu_colour::FILLED);
        const float bh = 0.6f * hit.height();
        p.fill(PointRect{hit.x0, hit.y0 + (hit.height() - bh) * 0.5f, hit.x0 + 3.0f, hit.y0 + (hit.height() + bh) * 0.5f},
               menu_colour::HEADING);
      }
      paint_galley(p, g, colour, at, strip);
      if (current)
        p.fill(PointRect{at, strip + height_of(g) + 9.0f, at + width_of(g), strip + height_of(g) + 11.0f},
               menu_colour::HEADING);
      if (menu_button(ui, menu_id("tab", static_cast<std::int64_t>(i)), hit).activated)
        send(model, MenuEvent::activate(MenuTarget::Section, 0, i), actions);
      at += width_of(g);
      // No gap follows the last tab; the right cap adds its own, smaller one.
      if (i + 1 < labels.size()) at += 1.4f * size;
    }
    if (!right_cap.empty()) paint_key_hint(p, right_cap, at + 0.98f * size, centre, cap_size);
    rule(p, x, right, strip + 50.0f);
    // Footer.
    const float chip = std::max(11 * d, 16.0f);
    const std::vector<HintPair> hints = key_hints(page.language, page.ctx.pad_name, touch, 2);
    const float fy = r.safe.y1 - 60.0f;
    const ChipsExtent ext = paint_hint_chips(p, hints, true, x, fy, chip, right - x);
    const GalleyRef dev = p.layout(device, sans(chip), menu_colour::MUTED);
    float dy = fy + ext.last_line + 2.0f;
    // The device name shares the chips' last line only if 24 points remain between them. With 500
    // available, chips 360 wide and a name of 130 need 514, so at a chip size of 16 the name drops
    // by 27.2.
    if (right - x < ext.width + 24.0f + width_of(dev)) dy += 1.7f * chip;
    paint_galley(p, dev, menu_colour::MUTED, right - width_of(dev), dy);
    list.panel_left = edge;
    list.content_x = x;
    list.content_w = std::max(right - x, 10.0f);
    list.top = strip + 64.0f;
  }
  // Also covers a store without sections, where index 0 is already past the end. The frame is
  // painted by then, only the rows are left out.
  if (model.section >= labels.size()) return actions;
  draw_row_list(ui, page, list, actions);
  return actions;
}

}  // namespace velk::portmenu
