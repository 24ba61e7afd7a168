/*
 * Paints long lists as a stack of rows. begin_page_area sets the cursor, the paint functions take
 * rows from it with take_row and so move it down, and end_page_area reports where it stopped. Text
 * is laid out before its row is taken wherever the row's height depends on wrapping. Tables are
 * measured first by table_layout, and paint_table then follows the widths and alignment it chose.
 */
#include "launcher/list_helpers.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "launcher/frame.hpp"
#include "settings/settings.hpp"
#include "settings/settings_store.hpp"

namespace velk {

using render::TextFont;
namespace ls = list_style;

PageArea begin_page_area(LauncherFrame& frame, PointRect page) {
  float top = page.y0;
  // The context is tested first because GetCurrentWindowRead reads through it.
  if (ImGui::GetCurrentContext() && ImGui::GetCurrentWindowRead()) top = ImGui::GetCursorScreenPos().y;
  return PageArea{frame.painter, page.x0, page.x1, top};
}

void end_page_area(const PageArea& area) {
  if (!ImGui::GetCurrentContext() || !ImGui::GetCurrentWindowRead()) return;
  // Moving the cursor alone does not extend a window's content, so a one-point item is placed at
  // the end of the page.
  ImGui::SetCursorScreenPos(ImVec2(area.left, area.y));
  ImGui::Dummy(ImVec2(1, 1));
}

FocusRow focus_row(Launcher& launcher, PageArea& area, const LauncherTarget& target, float top, float bottom) {
  FocusRow out;
  out.response = nav_target(launcher, area.painter, {area.left + ls::FOCUS_ROW_INSET, top, area.right, bottom}, target);
  // Only a request with step 0 is an activation; a Left or Right step for the same target stays
  // pending. Clearing it keeps one request from activating the row again in the next frame.
  if (launcher.pending_request && launcher.pending_request->step == 0 && launcher.pending_request->target == target) {
    launcher.pending_request.reset();
    out.activated = true;
  }
  if (out.response.clicked) out.activated = true;
  return out;
}

void paint_text_line(PageArea& area, const std::string& text, Rgba colour, float x, float wrap, float size) {
  if (text.empty()) return;
  // The wrap width is kept at 10 or more, even when the caller's column has shrunk to nothing or
  // below. Text 20 high then takes a row of 28.
  const GalleyRef g = area.painter.layout(text, {TextFont::Proportional, size}, colour, std::max(wrap, ls::MIN_WRAP));
  const PointRect row = area.take_row(g->height + ls::TEXT_LINE_PAD);
  area.painter.text(x, row.y0 + ls::TEXT_LINE_TOP, g, colour);
}

void paint_section_heading(PageArea& area, const std::string& text, float x, float width) {
  const PointRect row = area.take_row(ls::HEADING_ROW);
  const GalleyRef g = area.painter.layout(text, {TextFont::Serif, ls::HEADING_SIZE}, ls::HEADING_COLOUR);
  paint_text_outlined(area.painter, g, x, row.y0 + ls::HEADING_TOP);
  // The rule lies on the last pixel row above the row's bottom edge.
  paint_separator(area.painter, x, x + width, row.y1 - 1);
}

// The row grows with the number of wrapped lines, unlike a section heading, whose row has a fixed
// height and whose text is not wrapped.
void paint_stats_title(PageArea& area, const std::string& text, float x, float width) {
  const GalleyRef g =
      area.painter.layout(text, {TextFont::Serif, ls::TITLE_SIZE}, ls::TITLE_COLOUR, std::max(width, ls::MIN_WRAP));
  const PointRect row = area.take_row(g->height + ls::TITLE_PAD);
  paint_galley_glow(area.painter, g, ls::TITLE_COLOUR, false, x, row.y0 + ls::TITLE_TOP);
}

std::string choice_text(UiLanguage language, std::string_view key, std::uint32_t n) {
  // The range test guards the index into `choices`. A value without a translated label is shown as
  // its raw setting text.
  if (const Entry* e = find_entry(key); e && e->kind.tag == EntryTag::Choice && n < e->kind.choices.size()) {
    const std::string_view value = e->kind.choices[n];
    if (auto label = choice_label(language, *e, value)) return *label;
    return std::string(value);
  }
  return "?" + std::to_string(n);
}

std::string grouped_number(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 has seven digits, so
    // before index 1 (six left) and index 4 (three left). The test on `i` keeps a comma from
    // leading "123456".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::vector<std::string> table_headers(UiLanguage language, const std::vector<std::string_view>& keys) {
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (std::string_view k : keys) out.emplace_back(tr(language, k));
  return out;
}

namespace {

// An empty cell counts as numeric, so gaps in a column of numbers do not change its alignment.
// "1,234" and "12:30" pass, while a minus sign, a full stop or a letter does not.
bool numeric_cell(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == ',' || c == ':' || c == '/' || c == ' ';
  });
}

std::string narrow_line(const std::vector<std::string>& cells) {
  std::string out;
  for (const std::string& c : cells) {
    if (c.empty()) continue;
    if (!out.empty()) out += ls::NARROW_SEPARATOR;
    out += c;
  }
  return out;
}

}  // namespace

TableLayout table_layout(const Painter& painter, const std::vector<std::string>& headings,
                         const std::vector<std::vector<std::string>>& rows, float available) {
  TableLayout t;
  // The headings and the first row decide the column count; extra cells in later rows are not
  // measured. At least one column is kept so that widths[0] exists and the gap count below cannot
  // wrap around.
  const std::size_t columns = std::max<std::size_t>({headings.size(), rows.empty() ? 0 : rows.front().size(), 1});
  t.widths.assign(columns, 0.0f);
  for (std::size_t c = 0; c < headings.size(); ++c)
    t.widths[c] = std::max(t.widths[c],
                           painter.layout(headings[c], {TextFont::Proportional, ls::TABLE_HEAD_SIZE}, ls::TABLE_HEAD_COLOUR)->width);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size() && c < columns; ++c)
      t.widths[c] = std::max(t.widths[c],
                             painter.layout(row[c], {TextFont::Proportional, ls::TABLE_CELL_SIZE}, ls::TABLE_ROW_COLOUR)->width);
  for (float w : t.widths) t.total += w;
  t.total += ls::TABLE_GAP * static_cast<float>(columns - 1);
  t.narrow = available < t.total;
  // The first column takes the spare width. Columns of 100, 60 and 60 with two gaps of 18 make a
  // total of 256: with 300 available the first grows to 144, with 1000 it stops at 704 because the
  // table is capped at 860, and with 255 the table is narrow. The outer max keeps a table already
  // wider than the cap from shrinking.
  if (!t.narrow) t.widths[0] += std::max(std::min(available, ls::TABLE_MAX_WIDTH) - t.total, 0.0f);
  t.right_align.assign(columns, true);
  t.right_align[0] = false;
  // The first column stays left-aligned. Each other one is right-aligned until a cell that is not
  // numeric turns it; headings are not consulted, so they follow the cells below them.
  for (std::size_t c = 1; c < columns; ++c)
    for (const auto& row : rows)
      if (c < row.size() && !numeric_cell(row[c])) {
        t.right_align[c] = false;
        break;
      }
  return t;
}

void paint_table(PageArea& area, const std::vector<std::string>& headings,
                 const std::vector<std::vector<std::string>>& rows, float x, float available) {
  const TableLayout t = table_layout(area.painter, headings, rows, available);
  // The narrow form leaves the headings out, and each line wraps within the available width.
  if (t.narrow) {
    for (const auto& row : rows)
      paint_text_line(area, narrow_line(row), ls::TABLE_ROW_COLOUR, x, available, ls::TABLE_CELL_SIZE);
    return;
  }
  if (std::any_of(headings.begin(), headings.end(), [](const std::string& h) { return !h.empty(); }))
    paint_table_row(area, headings, t.widths, t.right_align, ls::TABLE_HEAD_SIZE, ls::TABLE_HEAD_COLOUR, x,
                    ls::TABLE_ROW_HEIGHT, ls::TABLE_GAP);
  for (const auto& row : rows)
    paint_table_row(area, row, t.widths, t.right_align, ls::TABLE_CELL_SIZE, ls::TABLE_ROW_COLOUR, x,
                    ls::TABLE_ROW_HEIGHT, ls::TABLE_GAP);
}

void paint_table_row(PageArea& area, const std::vector<std::string>& cells, const std::vector<float>& widths,
                     const std::vector<bool>& right_align, float size, Rgba colour, float x, float row_height,
                     float gap) {
  const PointRect row = area.take_row(row_height);
  float cx = x;
  // Cells beyond the known widths are not painted.
  for (std::size_t c = 0; c < cells.size() && c < widths.size(); ++c) {
    const GalleyRef g = area.painter.layout(cells[c], {TextFont::Proportional, size}, colour);
    const bool right = c < right_align.size() && right_align[c];
    // A right-aligned text 40 wide in a column that starts at 100 and is 60 wide begins at 120, so
    // it ends at the column's edge, 160.
    const float left = right ? cx + widths[c] - g->width : cx;
    area.painter.text(left, row.y0 + (row_height - g->height) * 0.5f, g, colour);
    cx += widths[c] + gap;
  }
}

}  // namespace velk
