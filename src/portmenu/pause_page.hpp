// The immediate-mode front end's pause page and what both of its pages share:
// the page rectangles and units, the painter with its flush into the
// toolkit's draw list, the activation rule of every button, the fitted text
// and the key-hint chips. Every geometry rule is a pure function over the
// painter's text measurer (tests give it a fixed-advance one); the painting
// calls them.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "menu_model.hpp"
#include "portmenu/menu_layout.hpp"
#include "portmenu/pause_model.hpp"
#include "velk/render/paint_list.hpp"

struct ImGuiContext;
struct ImDrawList;

namespace velk::render {
class UiFonts;
}

namespace velk::portmenu {

using render::GalleyRef;
using render::Painter;
using render::PointRect;
using render::PointXY;
using render::Rgba;
using render::TextFont;
using render::TextStyle;

// The menu's colours (premultiplied; opaque unless an alpha is given).
namespace menu_colour {
inline constexpr Rgba PANEL{23, 12, 13, 255};
inline constexpr Rgba EDGE_OUTER{90, 64, 56, 255};
inline constexpr Rgba EDGE_INNER{51, 34, 31, 255};
inline constexpr Rgba RULE{58, 41, 36, 204};  // #48332D at alpha 204
inline constexpr Rgba HELP{182, 174, 191, 255};
inline constexpr Rgba MUTED{154, 147, 166, 255};
inline constexpr Rgba LABEL{196, 188, 203, 255};
inline constexpr Rgba BRIGHT{252, 252, 252, 255};
inline constexpr Rgba STEP{34, 18, 20, 255};
inline constexpr Rgba STEP_LIT{58, 34, 38, 255};
inline constexpr Rgba HEADING{202, 194, 209, 255};
inline constexpr Rgba DISC{230, 224, 234, 255};
inline constexpr Rgba DISC_LETTER{23, 12, 13, 255};
inline constexpr Rgba ASK{246, 193, 193, 255};
inline constexpr Rgba ACT{236, 192, 195, 255};
inline constexpr Rgba FILLED{44, 24, 27, 255};
inline constexpr Rgba KEYCAP_TEXT{236, 230, 240, 255};
}  // namespace menu_colour

// The rectangles a page is laid out in, in menu points.
struct PageRects {
  PointRect screen;
  PointRect safe;
  PointXY picture_min, picture_max;
  float s = 1.0f;  // menu points per game-screen pixel
  float dp = 1.0f;  // the window's scale factor ÷ pixels per point
  float px = 1.0f;  // one window pixel in points
};

PageRects page_rects(const MenuFrameLayout& layout, PointRect screen, PointRect safe);

// What a page paints with: the painter, whose shapes `flush` moves into the
// current toolkit window's draw list (with the lazily baked fonts, or the
// context's own), keeping every shape in `log`.
struct MenuUi {
  Painter& painter;
  render::UiFonts* fonts = nullptr;
  bool touch_pointer = false;  // the pointer is a finger
  std::vector<render::Shape> log;
  // The page paints an opaque panel over the window's whole height from this
  // x (points) to its right edge: the picture under it need not be drawn.
  float opaque_from_x = std::numeric_limits<float>::infinity();

  void flush();
};

// One button this frame: sensed only when `sense` is set. Activated by a
// primary-button release over it after a press there, never by a finger that
// moved past the drag threshold.
struct Press {
  bool hovered = false, held = false, activated = false;
};
Press menu_button(MenuUi& ui, std::uint32_t id, PointRect rect, bool sense = true);
// Toolkit ids from a salt text and a number or a key.
std::uint32_t menu_id(const char* salt, std::int64_t n);
std::uint32_t menu_id(const char* salt, std::string_view key);

// Applies one event and appends its actions.
void send(MenuModel& model, const MenuEvent& event, std::vector<MenuAction>& actions);

// Sizes of the pause page, in points.
struct PauseMetrics {
  float title = 0, subtitle = 0, resume_card = 0, resume_label = 0, card = 0, row_text = 0, footer_text = 0,
        hint_chip = 0, help_text = 0, layout_a = 0, layout_b = 0;
};
// d: dp; px14: 14 window pixels in points.
PauseMetrics pause_metrics(LayoutMode mode, float d, float px14);
PauseMetrics scaled(const PauseMetrics& m, float k);

// The text on one line at the style's size when it fits; up to 15 % too wide
// it shrinks to fit; wider, it wraps, shrinking (to no less than 70 %) when
// its widest line still does not fit.
GalleyRef fit_text(const Painter& painter, const std::string& text, TextStyle style, Rgba colour, float width);

// The width of the last line of chips and its offset below the first one,
// and how far below the first line's top the lowest painted chip reaches.
struct ChipsExtent {
  float width = 0, last_line = 0, height = 0;
};
ChipsExtent paint_hint_chips(Painter& painter, const std::vector<HintPair>& chips, bool paint, float x, float y,
                             float g, float width);

// Height of the plain pause rows in `Wide` and the chip grid of its choice rows.
struct ChipGrid {
  float chip_width = 0;
  std::size_t columns = 1, rows = 1;
};
ChipGrid wide_chip_grid(const Painter& painter, const std::vector<std::string>& choices, float row_text,
                        float column_width);

// The pause page's side and overlay plan: header, card heights after fitting.
struct PausePlan {
  bool compact = false, tight = false;
  PauseMetrics metrics;
  float content_x = 0, content_w = 0;
  float header_top = 0, header_bottom = 0;
  float hint_top = 0;          // the first hint line's top
  float hint_lines_extra = 0;  // the height of the further hint lines
  float footer_line = 0;       // the device and version line's top
  float list_end = 0;          // where the quick rows must end
  float resume_height = 0;
  float card = 0;              // the card height after fitting
  float card_unshrunk = 0, card_min = 0;
  float action_factor = 1;     // the Japanese action rows are taller
};

// Inputs of the plan that come from the model and the texts.
struct PausePlanInput {
  std::vector<HintPair> hints;
  std::vector<std::string> notes;
  std::string help;
  std::size_t value_rows = 0;  // Hitboxes to Settings
  std::size_t action_rows = 0;  // Retry, Quit
  float extras = 0;            // the extra height of the value rows' controls
  bool confirm_open = false;
  float confirm_height = 0;
  bool japanese = false;
  bool touch = false;
};

PausePlan plan_pause_page(const Painter& painter, LayoutMode mode, const PageRects& r, const PausePlanInput& in);

// The scroll offset of a list `content` high seen through a viewport `view`
// high that shows the rows from `top` to `bottom` (list coordinates), moved
// as little as possible from `offset`; a row taller than the viewport shows
// its top. The result stays between 0 and content − view.
float scroll_into_view(float offset, float view, float top, float bottom, float content);

struct PageContext {
  const MenuContext& ctx;
  MenuModel& model;
  const MenuFrameLayout& layout;
  const PageRects& rects;
  UiLanguage language = UiLanguage::English;
};

// Draws the pause page and gives the actions of its events.
std::vector<MenuAction> draw_pause_page(MenuUi& ui, const PageContext& page);

}  // namespace velk::portmenu
