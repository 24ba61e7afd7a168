// Cards, confirmation, backdrop and focus glow of the immediate-mode pause page.
#include "portmenu/pause_pieces.hpp"
#include "portmenu/page_paint.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>

#include "launcher/paint.hpp"
#include "launcher/text_helpers.hpp"

namespace velk::portmenu {

namespace {

using namespace page_paint;

// Measures and paints the quick item cards, the retry or quit question, the soft backdrop and the
// focus glow, and turns presses into menu events. Measuring mirrors painting: confirm_height
// repeats the spacing of confirm_rows, and quick_rows_extra sizes controls through the same
// card_control_layout as draw_item_card, so a changed distance has to change on both sides. Input
// goes from menu_button through send to the model, and highlights are read back from the model's
// selection and pending hover. model.confirm holds the open question, 0 for retry, 1 for quit and
// 2 for none, and the cards react only at 2.
std::string_view ask_key(std::uint8_t kind) { return kind == 1 ? "quit_ask" : "retry_ask"; }
std::string_view note_key(std::uint8_t kind) { return kind == 1 ? "quit_note" : "retry_note"; }
std::string_view act_key(std::uint8_t kind) { return kind == 1 ? "quit_do" : "retry_do"; }

bool keys_mode(const MenuModel& m) { return m.input_kind == InputKind::Keys; }
bool pointer_mode(const MenuModel& m) { return m.input_kind == InputKind::Pointer; }

// The highlight follows the model's pending hover, so one item at a time can match, and none does
// while keys or touch are the input in use.
bool hovering(const MenuModel& m, HoverTarget::Kind kind, std::uint8_t item) {
  return pointer_mode(m) && m.pending_hover.kind == kind && m.pending_hover.item == item;
}

}  // namespace

// Has to equal the distance confirm_rows advances y for the same arguments. With row_text 20,
// help_text 16 and card 60, q is 22.8 and the total is both text heights plus 6.84 + 14.4 + 120.
float confirm_height(const Painter& painter, std::uint8_t kind, const PauseMetrics& m, float wrap, UiLanguage lang) {
  const float q = 1.14f * m.row_text;
  const GalleyRef ask = wrapped_label(painter, std::string(tr(lang, ask_key(kind))), serif(q), menu_colour::ASK, wrap);
  const GalleyRef note = painter.layout(std::string(tr(lang, note_key(kind))), sans(m.help_text), menu_colour::HELP,
                                        std::max(wrap, 10.0f));
  return height_of(ask) + 0.3f * q + height_of(note) + 0.9f * m.help_text + 2.0f * m.card;
}

// Walks y down through question, note and two answer rows of m.card height, painting as it goes.
// Answer 0 keeps playing and answer 1 carries out the retry or quit; the answer number is also the
// confirm_focus value and the item sent with the events.
float confirm_rows(MenuUi& ui, std::uint8_t kind, const PauseMetrics& m, MenuModel& model, CardStyle style, float x,
                   float y, float wrap, float answer_left, float answer_right, bool keep_default, UiLanguage lang,
                   std::vector<MenuAction>& actions) {
  Painter& p = ui.painter;
  const float q = 1.14f * m.row_text;
  const GalleyRef ask = wrapped_label(p, std::string(tr(lang, ask_key(kind))), serif(q), menu_colour::ASK, wrap);
  paint_galley_glow(p, ask, menu_colour::ASK, false, x, y);
  y += height_of(ask) + 0.3f * q;
  // The wrap width is held at 10 or more, as in confirm_height; a different floor here would break
  // the note into other lines than were measured.
  const GalleyRef note =
      p.layout(std::string(tr(lang, note_key(kind))), sans(m.help_text), menu_colour::HELP, std::max(wrap, 10.0f));
  paint_galley(p, note, menu_colour::HELP, x, y);
  y += height_of(note) + 0.9f * m.help_text;
  for (std::uint8_t answer = 0; answer < 2; ++answer) {
    const PointRect row{answer_left, y, answer_right, y + m.card};
    const Press press = menu_button(ui, menu_id("confirm", answer), row);
    if (press.hovered) send(model, MenuEvent::hover_of({HoverTarget::Kind::Answer, answer, 0}), actions);
    const bool focused = keys_mode(model) && model.confirm_focus == answer;
    const bool hovered = hovering(model, HoverTarget::Kind::Answer, answer);
    const bool lit = focused || hovered;
    Rgba label = lit ? menu_colour::BRIGHT : answer == 1 ? menu_colour::ACT : menu_colour::LABEL;
    // With keep_default, the keep playing row is filled as the default while nothing else marks
    // it. Keys mode is left out because the focus shows the default there.
    if (keep_default && answer == 0 && !keys_mode(model) && !hovered && !press.held) {
      p.fill(row, menu_colour::FILLED);
      label = menu_colour::BRIGHT;
    } else if (keep_default && answer == 0 && !keys_mode(model) && press.held) {
      // A held default row swaps its fill for the pressed frame. This branch stands before the
      // glow so that a row both hovered and held still shows the press.
      paint_row_frame(p, row, focused, hovered, true, 4.0f);
      label = menu_colour::BRIGHT;
    } else if (lit && style.glow) {
      paint_focus_glow(p, row, focused ? 4.0f : 0.0f);
    } else {
      paint_row_frame(p, row, focused, hovered, press.held, 4.0f);
    }
    const std::string text(tr(lang, answer == 0 ? std::string_view("keep_playing") : act_key(kind)));
    const GalleyRef g = fit_text(p, text, serif(1.07f * m.row_text), label, wrap);
    // The leftover row height is split evenly above and below the text: a 24 high label in a 60
    // high row starts 18 below y.
    paint_galley_glow(p, g, label, lit, x, y + (m.card - height_of(g)) * 0.5f);
    if (press.activated) send(model, MenuEvent::activate(MenuTarget::Answer, answer), actions);
    y += m.card;
  }
  return y;
}

// The label is fitted to the card width less one row_text and given 40 of vertical room in total.
// A 30 high label needs 70, so a minimum of 64 gives way and one of 80 stands.
float card_height(const Painter& painter, const std::string& label, float card_width, float row_text, float minimum) {
  const GalleyRef g = fit_text(painter, label, serif(row_text), menu_colour::LABEL, card_width - row_text);
  return std::max(minimum, height_of(g) + 40.0f);
}

// Places the control right of the label and shrinks choice chips until they fit on one line. The
// label may claim 42% of the width beside a control, or the width less t without one; control_x
// stays at or below w - 10, which leaves the control at least 10.
RowControlLayout card_control_layout(const Painter& painter, const std::string& label, const RowControl& control,
                                     float w, float t, float layout_a, float layout_b) {
  const bool none = std::holds_alternative<RowControl::None>(control.kind);
  const float column = none ? w - t : 0.42f * w;
  const float l = std::min(width_of(painter.layout(label, serif(t), menu_colour::LABEL)), column);
  float v = 0.93f * t, g = v, control_x = 0;
  if (std::holds_alternative<RowControl::Slider>(control.kind)) {
    control_x = std::min(0.6f * t + l, w - 10.0f);
  } else if (const auto* c = std::get_if<RowControl::Choices>(&control.kind)) {
    float total = 0;
    for (const std::string& choice : c->labels) total += width_of(painter.layout(choice, serif(v), menu_colour::LABEL));
    const float n = static_cast<float>(c->labels.size());
    control_x = std::min(l + t, w - 10.0f);
    const float room = w - control_x;
    // At least two labels are required because the gaps number n - 1, which is the divisor below.
    if (c->labels.size() >= 2 && v * (n - 1) + total > room) {
      // Tries the text at full size first, accepting gaps down to 0.6 of v, then smaller sizes.
      // With t 20, room 180 and three labels totalling 170, v is 18.6; factors 1 and 0.95 need
      // 192.3 and 182.7, while 0.9 needs 173.1 and fits. The gap becomes (180 - 153) / 2 = 13.5
      // and v 16.74. If even 0.8 is too wide, both values stay unshrunk.
      for (float f : {1.0f, 0.95f, 0.9f, 0.85f, 0.8f}) {
        if (room >= (0.6f * v * (n - 1) + total) * f) {
          // The gap uses v before it is scaled on the next line, so the cap is the full text size;
          // swapping the two lines would lower it.
          g = std::min((room - total * f) / (n - 1), v);
          v *= f;
          break;
        }
      }
    }
  } else {
    control_x = std::min(std::max(l, t + l), w - 10.0f);
  }
  RowControlLayout out;
  out.metrics.label_size = v;
  out.metrics.value_size = 0.8f * t;
  out.metrics.value_indent = 0;
  out.metrics.track_width = layout_a;
  out.metrics.min_value_width = std::min(layout_b, 56.0f);
  out.metrics.chip_pad = g;
  out.metrics.step_width = 0;
  out.metrics.step_height = 48;
  out.metrics.touch = false;
  out.metrics.align_end = true;
  out.metrics.single_line_chips = 0;
  out.control_x = control_x;
  return out;
}

// An item without a control gives the default RowControl, which callers recognise as None. A
// slider takes precedence over the choices.
RowControl quick_row_control(QuickItem item, const PageContext& page) {
  RowControl control;
  const auto c = quick_item_control(item, page.ctx, page.model.store, page.language);
  if (!c) return control;
  if (c->slider) {
    control.kind = *c->slider;
  } else {
    RowControl::Choices choices;
    choices.labels = c->choices;
    // A negative index means nothing is selected; cast to size_t it would become a huge position,
    // so the field is left at its default.
    if (c->selected && *c->selected >= 0) choices.selected = static_cast<std::size_t>(*c->selected);
    control.kind = std::move(choices);
  }
  return control;
}

// Sums what controls need above the plain card height, with 6 of slack per row. For a card of 60,
// a control of 62 adds 8, while one of 50 would give -4 and adds nothing, so a low control can't
// offset a tall one.
float quick_rows_extra(const Painter& painter, const std::vector<QuickItem>& items, const PageContext& page,
                       float content_w, float row_text, float card, const PauseMetrics& m) {
  float extra = 0;
  for (QuickItem item : items) {
    const auto v = static_cast<std::uint8_t>(item);
    if (v < 1 || v > 6) continue;
    const RowControl control = quick_row_control(item, page);
    const RowControlLayout lay = card_control_layout(painter, quick_item_label(page.language, item), control,
                                                     content_w, row_text, m.layout_a, m.layout_b);
    // The width is the one draw_item_card leaves the control, from control_x to the right edge of
    // the content, so that chips wrap the same way in both.
    const float h = row_control_size(painter, control, lay.metrics, content_w - lay.control_x);
    extra += std::max(h + 6.0f - card, 0.0f);
  }
  return extra;
}

// Paints one card from back to front: highlight, label, subtitle or chevron, then the value
// control. a.metrics must be set, as it is dereferenced without a check. An inert card shows no
// control and sends nothing.
void draw_item_card(MenuUi& ui, const PageContext& page, const CardArgs& a, std::vector<MenuAction>& actions) {
  Painter& p = ui.painter;
  MenuModel& model = page.model;
  const PauseMetrics& m = *a.metrics;
  const float t = a.row_text;
  const auto item = static_cast<std::uint8_t>(a.item);
  const Press press = menu_button(ui, menu_id("card item", item), a.card, !a.inert);
  // An open question freezes the cards behind it: they are still painted, but hover, focus, press
  // and activation are ignored until confirm is 2 again.
  const bool live = !a.inert && model.confirm == 2;
  if (live && press.hovered) send(model, MenuEvent::hover_of({HoverTarget::Kind::PauseItem, item, 0}), actions);
  const bool focused = live && keys_mode(model) && model.selected_item == a.item;
  const bool hovered = live && hovering(model, HoverTarget::Kind::PauseItem, item);
  const bool pressed = live && press.held;
  const bool lit = focused || hovered;
  // The default card is filled only until something lights it, and not in keys mode, where the
  // selection marks the card.
  const bool filled = live && a.default_card && !keys_mode(model) && !lit;
  if (filled) {
    p.fill(a.card, pressed ? menu_colour::STEP_LIT : menu_colour::FILLED);
    const float bh = 0.6f * a.card.height();
    const float top = a.card.y0 + (a.card.height() - bh) * 0.5f;
    p.fill(PointRect{a.card.x0, top, a.card.x0 + a.style.bar, top + bh}, menu_colour::HEADING);
  } else if (lit && a.style.glow) {
    paint_focus_glow(p, a.card, focused ? 4.0f : 0.0f);
  } else {
    paint_row_frame(p, a.card, focused, hovered, pressed, a.style.bar);
  }
  Rgba label_colour = lit || filled ? menu_colour::BRIGHT : menu_colour::LABEL;
  // Retry and quit keep their own colour even when lit or filled, which is why this comes after
  // the general choice.
  if (a.item == QuickItem::Retry || a.item == QuickItem::Quit) label_colour = menu_colour::ACT;

  const RowControl control = quick_row_control(a.item, page);
  const bool has_control = !std::holds_alternative<RowControl::None>(control.kind);
  const float w = a.content.width();
  // The same label width as in card_control_layout; if the two differ, the label can run under the
  // control.
  const float column = has_control ? 0.42f * w : w - t;
  const float ch = a.content.height();
  const auto row = quick_item_row(a.item, page.ctx, model.store, page.language);
  // The Japanese subtitle needs a content height of at least 2.8 row texts, 56 for a text of 20.
  // The label is then centred in the upper 68% of the content and the subtitle placed from that
  // boundary.
  const bool subtitle = page.language == UiLanguage::Japanese && row && !row->subtitle.empty() &&
                        (a.item == QuickItem::Resume || a.item == QuickItem::Retry || a.item == QuickItem::Quit) &&
                        ch >= 2.8f * t;
  const float box_bottom = subtitle ? a.content.y1 - 0.32f * ch : a.content.y1;
  const GalleyRef label = fit_text(p, quick_item_label(page.language, a.item), serif(t), label_colour, column);
  paint_galley_glow(p, label, label_colour, lit, a.content.x0,
                    a.content.y0 + (box_bottom - a.content.y0 - (label ? label->height : 0.0f)) * 0.5f);
  if (subtitle) {
    const GalleyRef sub = p.layout(row->subtitle, serif(0.85f * m.subtitle), menu_colour::HEADING);
    paint_text_outlined(p, sub, a.content.x0 + 1.2f * t, box_bottom - 2.0f);
  }
  if (a.item == QuickItem::EditTouchLayout || a.item == QuickItem::Settings)
    paint_chevron(p, menu_colour::MUTED, a.content.x1, (a.content.y0 + a.content.y1) * 0.5f, 0.85f * t);
  if (has_control && !a.inert) {
    const RowControlLayout lay =
        card_control_layout(p, quick_item_label(page.language, a.item), control, w, t, m.layout_a, m.layout_b);
    const PointRect rect{a.content.x0 + lay.control_x, a.content.y0, a.content.x1, a.content.y1};
    if (const RowAction edit = settings_row(p, menu_id("card control", item), rect, control, lit, lay.metrics)) {
      // The control is still drawn and handles its input while a question is open, but its edit is
      // dropped, so a value can't change behind the confirmation.
      if (model.confirm == 2) send(model, MenuEvent::set_value(MenuTarget::PauseItem, item, 0, *edit), actions);
    }
  }
  if (press.activated && live) send(model, MenuEvent::activate(MenuTarget::PauseItem, item), actions);
  // Scrolling follows keys focus alone, so hovering a half visible card doesn't move the page. The
  // context is tested first because the window lookup reads through it.
  if (lit && model.keys_focus_visible && ImGui::GetCurrentContext() && ImGui::GetCurrentWindowRead())
    ImGui::ScrollToRect(ImGui::GetCurrentWindow(), ImRect(a.card.x0, a.card.y0, a.card.x1, a.card.y1));
}

// Nine cells share 16 vertices, and colour interpolation between the clear border and the dark
// centre makes the fade. The rectangle should be at least 120 wide and high, or the inset lines
// cross.
void paint_soft_panel(ImDrawList& list, PointRect r) {
  const std::array<float, 4> xs{r.x0, r.x0 + 60.0f, r.x1 - 60.0f, r.x1};
  const std::array<float, 4> ys{r.y0, r.y0 + 60.0f, r.y1 - 60.0f, r.y1};
  // The white texel leaves the vertex colours unchanged by the font texture.
  const ImVec2 uv = list._Data->TexUvWhitePixel;
  // The reserve may start a new vertex offset, which resets the current index.
  list.PrimReserve(54, 16);
  const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
  for (ImDrawIdx cy = 0; cy < 3; ++cy)
    for (ImDrawIdx cx = 0; cx < 3; ++cx) {
      // Vertices are numbered row by row, four to a row, so the corner below a is a + 4. Cell cx
      // 2, cy 1 has a at base + 6 and uses 6, 7, 11 and 6, 11, 10.
      const auto a = static_cast<ImDrawIdx>(base + cy * 4 + cx);
      const auto b = static_cast<ImDrawIdx>(a + 1), c = static_cast<ImDrawIdx>(a + 5), d = static_cast<ImDrawIdx>(a + 4);
      list.PrimWriteIdx(a), list.PrimWriteIdx(b), list.PrimWriteIdx(c);
      list.PrimWriteIdx(a), list.PrimWriteIdx(c), list.PrimWriteIdx(d);
    }
  // The write order must be rows outside and columns inside to match the indices above. The loops
  // fill exactly the 16 vertices reserved.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const bool inner = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      list.PrimWriteVtx(ImVec2(xs[x], ys[y]), uv, inner ? IM_COL32(0, 0, 0, 90) : IM_COL32(0, 0, 0, 0));
    }
}

void paint_focus_glow(Painter& painter, PointRect rect, float bar_width) {
  constexpr Rgba LEFT{32, 31, 33, 41}, RIGHT{8, 8, 8, 10};
  painter.gradient(rect, LEFT, RIGHT, RIGHT, LEFT);
  // Callers pass 4 for keys focus and 0 for hover, so the accent bar tells the two apart. It
  // covers the middle 60% of the height: in a rectangle 100 high it runs from 20 to 80.
  if (bar_width != 0.0f) {
    const float h = 0.6f * rect.height();
    const float top = rect.y0 + (rect.height() - h) * 0.5f;
    painter.fill(PointRect{rect.x0, top, rect.x0 + bar_width, top + h}, menu_colour::HEADING);
  }
}

}  // namespace velk::portmenu
