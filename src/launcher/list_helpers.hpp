// What the launcher's record tabs (Settings, Replays, Stats) paint their long
// lists with: a page cursor that hands out rows top to bottom, a focusable
// row, a wrapped line of text, section headings and titles, the label of a
// setting's choice by number, grouped numbers, the fallback name of a spell
// card, and the table painter with its one-line-per-row fallback for narrow
// pages. Sizes are in the toolkit's points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "imui/context.hpp"
#include "launcher/launcher.hpp"
#include "launcher/nav_target.hpp"
#include "launcher/paint.hpp"

namespace velk {

struct LauncherFrame;

// The sizes and colours of the list pages.
namespace list_style {
inline constexpr float TEXT_LINE_PAD = 8;        // a text line's row: its height plus this
inline constexpr float TEXT_LINE_TOP = 4;        // the text's offset below the row's top
inline constexpr float MIN_WRAP = 10;
inline constexpr float HEADING_ROW = 34;
inline constexpr float HEADING_TOP = 12;
inline constexpr float HEADING_SIZE = 13.5f;
inline constexpr render::Rgba HEADING_COLOUR = imui::colour::ACCENT;
inline constexpr render::Rgba RULE_COLOUR = imui::colour::SEPARATOR;
inline constexpr float TITLE_SIZE = 18;
inline constexpr float TITLE_PAD = 18;
inline constexpr float TITLE_TOP = 12;
inline constexpr render::Rgba TITLE_COLOUR = imui::colour::BRIGHT;
inline constexpr float TABLE_HEAD_SIZE = 14;
inline constexpr float TABLE_CELL_SIZE = 15;
inline constexpr render::Rgba TABLE_HEAD_COLOUR = imui::colour::MUTED;
inline constexpr render::Rgba TABLE_ROW_COLOUR = imui::colour::TEXT;
inline constexpr float TABLE_ROW_HEIGHT = 25.6f;
inline constexpr float TABLE_GAP = 18;
inline constexpr float TABLE_MAX_WIDTH = 860;    // the first column never stretches a table past this
inline constexpr std::string_view NARROW_SEPARATOR = " · ";
inline constexpr float FOCUS_ROW_INSET = 2;      // a focus row starts this far right of the page's left edge
}  // namespace list_style

// A page being painted top to bottom: its painter, its full width (left to
// right) and the top of the next free row. Inside a scroll area `y` starts
// at the toolkit's scrolled cursor.
struct PageArea {
  Painter& painter;
  float left = 0, right = 0;
  float y = 0;

  // The next row of the page's full width; moves `y` below it.
  PointRect take_row(float height) {
    const PointRect r{left, y, right, y + height};
    y += height;
    return r;
  }
};

// A page area over the page rectangle, starting at the toolkit's cursor when
// a toolkit window is current (the scroll area's scrolled top), else at its top.
PageArea begin_page_area(LauncherFrame& frame, PointRect page);
// Tells the toolkit how far the page's content reaches, so that it scrolls.
void end_page_area(const PageArea& area);

struct FocusRow {
  NavResponse response;
  bool activated = false;
};

// A focusable row from the page's left edge + 2 to its right edge between top
// and bottom: registered as the target (its focus look painted, focus taken on
// a click). It is activated by a click or tap, or by a pending activation
// request for an equal target, which it then consumes.
FocusRow focus_row(Launcher& launcher, PageArea& area, const LauncherTarget& target, float top, float bottom);

// One wrapped block of text in the proportional family; takes its height + 8
// from the page. An empty text paints nothing and takes no space.
void paint_text_line(PageArea& area, const std::string& text, Rgba colour, float x, float wrap, float size);

// A 34-high row with a serif heading and a one-pixel rule along its bottom.
void paint_section_heading(PageArea& area, const std::string& text, float x, float width);

// A near-white serif title wrapped at the width, in a row as high as the text + 18.
void paint_stats_title(PageArea& area, const std::string& text, float x, float width);

// The label of a choice setting's value number n (from 0, in the setting's
// own order); "?n" when the key is not a choice setting with that many values.
std::string choice_text(UiLanguage language, std::string_view key, std::uint32_t n);

// 1234567 → "1,234,567".
std::string grouped_number(std::uint64_t n);


// The UI texts of the keys.
std::vector<std::string> table_headers(UiLanguage language, const std::vector<std::string_view>& keys);

// The geometry paint_table chooses for a table in the available width.
struct TableLayout {
  std::vector<float> widths;      // per column; the first already grown
  std::vector<bool> right_align;  // per column
  float total = 0;                // the columns and their gaps before growing
  bool narrow = false;            // each row is one wrapped line instead
};
TableLayout table_layout(const Painter& painter, const std::vector<std::string>& headings,
                         const std::vector<std::vector<std::string>>& rows, float available);

// Paints a table, one page row per table row (and one for the headings when
// any heading is not empty); a page narrower than the table gets each row as
// one line of its non-empty cells joined by " · ". Every row has at most as
// many cells as the table has columns.
void paint_table(PageArea& area, const std::vector<std::string>& headings,
                 const std::vector<std::vector<std::string>>& rows, float x, float available);

// Paints one table row of the given height: cell i at its column (right-aligned
// cells end at the column's right edge), centred vertically, the columns
// advancing by their width plus the gap.
void paint_table_row(PageArea& area, const std::vector<std::string>& cells, const std::vector<float>& widths,
                     const std::vector<bool>& right_align, float size, Rgba colour, float x, float row_height,
                     float gap);

}  // namespace velk
