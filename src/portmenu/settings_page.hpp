// The immediate-mode settings page: the panel, the header with the back
// button, the sections as a column (touch, both sides) or a tab strip, the
// footer, and the scrolling row list with the reset row and the detail text.
// The geometry rules are pure functions over the painter's text measurer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "launcher/row_control.hpp"
#include "portmenu/pause_page.hpp"

namespace velk::portmenu {

// The page's sizes, in points.
struct SettingsSizes {
  float detail = 0, label = 0, min_row = 0, widest_column = 0;  // widest_column 0: not used
};
SettingsSizes settings_sizes(LayoutMode mode, float dp);

// The style of the row controls for the mode.
RowMetrics settings_row_metrics(LayoutMode mode, float label_size, bool touch, bool compact);

// The label column of a content column w wide.
float label_column_width(const Painter& painter, const std::vector<std::string>& labels, float w, LayoutMode mode,
                         float label_size);

// One row measured: stacked (label above its control) or beside, and its height.
struct RowPlan {
  bool stacked = false;
  float height = 0;
};
RowPlan plan_row(const Painter& painter, const std::string& label, const RowControl& control, float w, float column,
                 LayoutMode mode, float label_size, float min_row, const RowMetrics& metrics);

// Rounds a height up to a multiple of h ÷ 2 (within 0.01 of a multiple it
// rounds down), at least h.
float snap_row_height(float height, float h);

// The rows' tops from the list's top, then the reset row's top and bottom.
std::vector<float> row_offsets(const std::vector<float>& heights, float min_row);

// The row top nearest to the model's offset; rows drawn are those wholly inside the viewport.
float displayed_offset(const std::vector<float>& offsets, float offset);
struct VisibleRows {
  std::size_t first = 0, end = 0;  // [first, end) of the rows, the reset row counted as the last
};
VisibleRows visible_rows(const std::vector<float>& offsets, float displayed, float viewport);
// Where the scroll buttons move the list.
float scroll_up_target(const std::vector<float>& offsets, float displayed, float viewport);
std::optional<float> scroll_down_target(const std::vector<float>& offsets, float displayed, float viewport);

// The tab text size: from max(base, 13 dp) down by 1 while the strip is wider
// than the content, never below 13.
float tab_text_size(const Painter& painter, const std::vector<std::string>& labels, UiLanguage lang, float content_w,
                    float dp, const std::string& left_cap, const std::string& right_cap);

// Each section row's height in `Wide`.
float wide_section_height(float available, std::size_t sections);

std::vector<MenuAction> draw_settings_page(MenuUi& ui, const PageContext& page);

// The row list's frame: content column, panel edge, the rows' top edge.
struct RowListArgs {
  float content_x = 0, content_w = 0, panel_left = 0, top = 0;
  SettingsSizes sizes;
};
void draw_row_list(MenuUi& ui, const PageContext& page, const RowListArgs& args, std::vector<MenuAction>& actions);

// True when the button of this page keyed by the name was activated this frame.
bool page_button_activated(MenuUi& ui, PointRect rect, const char* name);

}  // namespace velk::portmenu
