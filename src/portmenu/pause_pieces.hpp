// The pieces the immediate-mode pause page is drawn with: the item cards with
// their value controls, the quit and retry confirmation, the translucent
// backdrop of the panel over the picture and the focus glow of a card. The
// interactive pieces send their menu events and append the answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/row_control.hpp"
#include "portmenu/pause_page.hpp"

namespace velk::portmenu {

// The card's value control sizes: the row control's metrics and the control's
// left offset inside the card's content rectangle.
struct RowControlLayout {
  RowMetrics metrics;
  float control_x = 0;
};

// How a card shows its highlight.
struct CardStyle {
  bool glow = true;   // a highlighted card gets the focus glow instead of the row frame
  float bar = 4.0f;   // the row frame's accent bar width
};

// 0 retry, 1 quit.
float confirm_height(const Painter& painter, std::uint8_t kind, const PauseMetrics& m, float wrap, UiLanguage lang);
// Draws the confirmation block; gives the y it advanced to.
float confirm_rows(MenuUi& ui, std::uint8_t kind, const PauseMetrics& m, MenuModel& model, CardStyle style, float x,
                   float y, float wrap, float answer_left, float answer_right, bool keep_default, UiLanguage lang,
                   std::vector<MenuAction>& actions);

float card_height(const Painter& painter, const std::string& label, float card_width, float row_text, float minimum);

struct CardArgs {
  PointRect content, card;
  QuickItem item = QuickItem::Resume;
  const PauseMetrics* metrics = nullptr;
  float row_text = 0;
  CardStyle style;
  bool default_card = false;
  bool inert = false;
};
void draw_item_card(MenuUi& ui, const PageContext& page, const CardArgs& card, std::vector<MenuAction>& actions);

// The control layout of a card: t the row text size, w the content width.
RowControlLayout card_control_layout(const Painter& painter, const std::string& label, const RowControl& control,
                                     float w, float t, float layout_a, float layout_b);
// The control of a quick item as a row control (None without one).
RowControl quick_row_control(QuickItem item, const PageContext& page);
// The height the quick rows' controls need beyond the card height.
float quick_rows_extra(const Painter& painter, const std::vector<QuickItem>& items, const PageContext& page,
                       float content_w, float row_text, float card, const PauseMetrics& m);

// The backdrop: a 4 × 4 grid of vertices, transparent on the border and black
// at alpha 90 on the rectangle inset by 60, written straight into the list.
void paint_soft_panel(ImDrawList& list, PointRect rect);
// The highlight of a focused or hovered card.
void paint_focus_glow(Painter& painter, PointRect rect, float bar_width);

}  // namespace velk::portmenu
