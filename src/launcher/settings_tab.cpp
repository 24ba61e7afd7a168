/*
 * Draws the Settings tab from top to bottom and returns the action that the update section gave.
 * SettingsTab::draw opens a page area whose y moves down as sections take rows or run in a strip,
 * so the order of the calls is the order on screen. The setting groups come from settings_rows,
 * with the saves section after the first, the translations after the second and the remaining
 * toggles after the last. The toggles and the armed reset are kept on the launcher, so they last
 * between frames.
 */
#include "launcher/settings_tab.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "imui/temp_data.hpp"
#include "launcher/frame.hpp"
#include "launcher/list_helpers.hpp"
#include "launcher/nav_target.hpp"
#include "launcher/paint.hpp"
#include "launcher/row_control.hpp"
#include "launcher/section_strip.hpp"
#include "launcher/setting_rows.hpp"
#include "launcher/strip_widgets.hpp"
#include "launcher/text_helpers.hpp"
#include "launcher/translations_section.hpp"
#include "launcher/update_section.hpp"

namespace velk {

using render::TextFont;
using Kind = LauncherTarget::Kind;

namespace {

constexpr float ROW = 47;
constexpr TextStyle TAB_LABEL{TextFont::Serif, 19.5f};
constexpr Rgba TAB_LABEL_FOCUSED{252, 252, 252, 255};
constexpr Rgba TAB_LABEL_OTHER{196, 188, 203, 255};
constexpr Rgba RESET_IDLE{236, 192, 195, 255};
constexpr Rgba RESET_ARMED{246, 193, 193, 255};
constexpr Rgba STATUS_DONE{140, 134, 152, 255};
constexpr Rgba STATUS_FAILED{236, 192, 195, 255};
constexpr Rgba FIX_VALUES{236, 192, 195, 255};

// The Off/On control of the Saves and Developer toggles.
RowMetrics toggle_metrics() {
  RowMetrics m;
  m.value_size = 19.5f;
  m.min_value_width = 0;
  return m;
}

// Off must stay first: the callers read a chosen index of 1 as on.
RowControl off_on(UiLanguage lang, bool on) {
  return RowControl{RowControl::Choices{on ? 1u : 0u, {std::string(tr(lang, "word_off")), std::string(tr(lang, "word_on"))}}};
}

struct Layout {
  float left, width, label_width;
};

// Runs a body in a section strip at the page's next free row.
template <class F>
void strip_at(PageArea& area, float indent, float width, F&& body) {
  ImGui::SetCursorScreenPos(ImVec2(area.left, area.y));
  section_strip(indent, imui::min_interact_height(), width, body);
  // The last item is the group that section_strip closed, so its bottom edge is the strip's.
  // Taking the larger value keeps the page from moving up after a strip that ends above the
  // current y.
  area.y = std::max(area.y, ImGui::GetItemRectMax().y);
}

void wrapped_line(Painter& p, Rgba colour, const std::string& text) { rich_text(p, colour, text); }

// The three rows share one loop. Export and import are plain action rows over the full width,
// while SavesCfg narrows its label to make room for an Off/On control.
void saves_section(Launcher& l, LauncherFrame& f, PageArea& area, const Layout& g) {
  Painter& p = f.painter;
  const UiLanguage lang = f.language;
  paint_section_heading(area, std::string(tr(lang, "saves_title")), g.left, g.width);
  const std::pair<Kind, std::string_view> rows[] = {
      {Kind::SavesExport, "saves_export"}, {Kind::SavesImport, "saves_import"}, {Kind::SavesCfg, "saves_port_cfg"}};
  for (const auto& [kind, text] : rows) {
    const PointRect r = area.take_row(ROW);
    const LauncherTarget target = LauncherTarget::of(kind);
    const NavResponse nav = nav_target(l, p, {area.left + 2, r.y0, area.right, r.y1}, target);
    const bool focused = is_nav_focused(l, target);
    const Rgba colour = focused ? TAB_LABEL_FOCUSED : TAB_LABEL_OTHER;
    const std::string label = adjust_ellipses(tr(lang, text));
    if (kind != Kind::SavesCfg) {
      paint_label_in_rect(p, {g.left, r.y0, g.left + g.width, r.y1}, label, TAB_LABEL, colour, focused);
    } else {
      paint_label_in_rect(p, {g.left, r.y0, g.left + g.label_width - 12, r.y1}, label, TAB_LABEL, colour, focused);
      const RowAction a = settings_row(p, ImGui::GetID("saves cfg ctl"),
                                       {g.left + g.label_width, r.y0, g.left + g.width, r.y1},
                                       off_on(lang, l.saves_import_cfg), focused, toggle_metrics());
      // A choice made in the control is finished here, and the continue keeps the same press from
      // also activating the row.
      if (a && a->kind == RowEdit::Kind::Select) {
        l.focus = target;
        l.saves_import_cfg = a->index == 1;
        continue;
      }
    }
    if (nav.clicked) {
      // The focus is set first because activate_launcher_target receives only the launcher, not
      // the row that was clicked.
      l.focus = target;
      activate_launcher_target(l);
    }
  }
  // Kind 2, left by a cancelled dialog, draws no line and takes no space.
  if (l.saves_status_kind == 0 || l.saves_status_kind == 1) {
    const Rgba colour = l.saves_status_kind == 0 ? STATUS_DONE : STATUS_FAILED;
    strip_at(area, g.left - area.left, g.width, [&] { wrapped_line(p, colour, l.saves_status); });
  }
}

void more_section(Launcher& l, LauncherFrame& f, PageArea& area, const Layout& g) {
  Painter& p = f.painter;
  const UiLanguage lang = f.language;
  paint_section_heading(area, std::string(tr(lang, "more_title")), g.left, g.width);
  {
    const PointRect r = area.take_row(ROW);
    const LauncherTarget target = LauncherTarget::of(Kind::Developer);
    const NavResponse nav = nav_target(l, p, {area.left + 2, r.y0, area.right, r.y1}, target);
    const bool focused = is_nav_focused(l, target);
    paint_label_in_rect(p, {g.left, r.y0, g.left + g.label_width, r.y1}, adjust_ellipses(tr(lang, "developer")),
                        TAB_LABEL, focused ? TAB_LABEL_FOCUSED : TAB_LABEL_OTHER, focused);
    const RowAction a = settings_row(p, ImGui::GetID("dev ctl"), {g.left + g.label_width, r.y0, g.left + g.width, r.y1},
                                     off_on(lang, l.developer_shown), focused, toggle_metrics());
    // The control sets the chosen state and a click elsewhere on the row flips it. The else
    // matters: doing both for one press would set the toggle on and then turn it off again.
    if (a && a->kind == RowEdit::Kind::Select) l.developer_shown = a->index == 1;
    else if (nav.clicked) l.developer_shown = !l.developer_shown;
  }
  {
    const PointRect r = area.take_row(ROW);
    const LauncherTarget target = LauncherTarget::of(Kind::Reset);
    const NavResponse nav = nav_target(l, p, {area.left + 2, r.y0, area.right, r.y1}, target);
    // Handled before the focus is read and the label is built, so the text and colour follow
    // reset_armed as the press left it, and the focus test below sees this row.
    if (nav.clicked) {
      l.focus = target;
      activate_launcher_target(l);
    }
    const bool focused = is_nav_focused(l, target);
    // The label ends in "?" while the reset is armed and in an ellipsis otherwise.
    const std::string text = adjust_ellipses(std::string(tr(lang, "reset")) + (l.reset_armed ? "?" : "\u2026"));
    paint_label_in_rect(p, {g.left, r.y0, g.left + g.width, r.y1}, text, TAB_LABEL,
                        l.reset_armed ? RESET_ARMED : RESET_IDLE, focused);
    // Moving away from the button cancels the armed reset.
    if (!focused) l.reset_armed = false;
  }
}

}  // namespace

LauncherAction SettingsTab::draw(Launcher& l, LauncherFrame& f, PointRect page) {
  PageArea area = begin_page_area(f, page);
  // Without a content width the column falls back to the whole page.
  const float left = f.content_width > 0 ? f.content_left : page.x0;
  const float width = f.content_width > 0 ? f.content_width : page.width();
  const Layout g{left, width, l.label_width};
  // Strips start at the page's left edge, so they need the distance to the column: a column at 40
  // on a page starting at 10 gives 30.
  const float indent = left - page.x0;
  area.y += 4;

  // On a compact height the game folder gets a row here, above the other sections.
  if (l.compact_height) {
    const PointRect r = area.take_row(58);
    const NavResponse nav = nav_target(l, f.painter, {page.x0 + 2, r.y0, page.x1, r.y1}, LauncherTarget::of(Kind::Folder));
    game_folder_page(l, f, {left, r.y0, left + width, r.y1}, nav.clicked);
  }
  // The update section: the update dialog, the last failed run's report and the notes on this run.
  LauncherAction action = LauncherAction::None;
  // The strip's body returns nothing, so the section's answer comes out through the captured
  // variable.
  strip_at(area, indent, width, [&] { action = update_section(l, f.painter, f.language, services_, width); });
  for (std::size_t group = 0; group < GROUP_COUNT; ++group) {
    settings_rows(l, f, area, static_cast<Group>(group), left, width);
    // Tested by index, so the saves and translations sections appear even when the group before
    // them lists no rows.
    if (group == 0) saves_section(l, f, area, g);
    // The height is read inside the body, after section_strip has restored it; outside that step
    // it would be the zeroed one.
    if (group == 1) strip_at(area, indent, width, [&] { translations_section(l, f, width, imui::min_interact_height()); });
  }
  more_section(l, f, area, g);
  // Walks all rows of the store, including those the tab does not list, and stops at the first bad
  // value, so the line appears at most once.
  for (const SettingsRow& row : l.rows.rows) {
    if (!row_value_error(row)) continue;
    strip_at(area, indent, width, [&] { wrapped_line(f.painter, FIX_VALUES, std::string(tr(f.language, "fix_values"))); });
    break;
  }
  area.y += 12;
  end_page_area(area);
  // Comes last so that the hover text lies over what was painted before it.
  if (auto hover = take_hover_text()) paint_hover_text(f.painter, *hover);
  return action;
}

}  // namespace velk
