/*
 * Draws one settings group and applies the edits made in it during the same frame. settings_rows
 * picks the listed rows and hands each to path_row for folders and files, to text_field when
 * value_words gives no control, or to control_row otherwise; the keyboard and gamepad groups go
 * whole to their own sections. The three drawers share the RowFrame geometry and change values
 * through SettingsStore. path_row and control_row also move the launcher's focus to the row whose
 * control acted.
 */
#include "launcher/setting_rows.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "imui/context.hpp"
#include "imui/temp_data.hpp"
#include "launcher/frame.hpp"
#include "launcher/installed_packs.hpp"
#include "launcher/key_bindings.hpp"
#include "launcher/pad_bindings.hpp"
#include "launcher/paint.hpp"
#include "launcher/row_control.hpp"
#include "launcher/section_strip.hpp"
#include "launcher/text_helpers.hpp"
#include "launcher/value_source.hpp"
#include "records/replays.hpp"
#include "velk/base/panic.hpp"
#include "velk/render/ui_fonts.hpp"

namespace velk {

using render::TextFont;

namespace {

constexpr float ROW_HEIGHT = 47;
constexpr float TEXT_FIELD_WIDTH = 220;
constexpr float SOURCE_AREA = 140;
constexpr TextStyle LABEL{TextFont::Serif, 19.5f};
constexpr TextStyle PATH_TEXT{TextFont::Proportional, 14};
constexpr TextStyle ERROR_TEXT{TextFont::Proportional, 13};
constexpr Rgba LABEL_FOCUSED{252, 252, 252, 255};
constexpr Rgba LABEL_OTHER{196, 188, 203, 255};
constexpr Rgba DEFAULT_BUTTON{108, 100, 116, 255};
constexpr Rgba PATH_COLOUR{182, 174, 191, 255};
constexpr Rgba ERROR_COLOUR{236, 192, 195, 255};

// The seed's hash starts the key's hash, so "path default" and "text row" give different ids for
// the same key. ImGui's id stack plays no part, so the id does not depend on the enclosing window
// or group.
std::uint32_t widget_id(std::string_view seed, std::string_view key) {
  return ImHashStr(key.data(), key.size(), ImHashStr(seed.data(), seed.size()));
}

// A click area with its own id over the rectangle, drawn over the row.
bool row_click_area(std::uint32_t id, PointRect r) {
  const ImRect bb(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1));
  // ItemAdd returns false for a clipped rectangle, which then reports no click.
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool hovered = false, held = false;
  return ImGui::ButtonBehavior(bb, id, &hovered, &held);
}

// For game_text the lookup key is "entry.game_text.label", with the entry's own label as the
// fallback.
std::string entry_label(UiLanguage lang, const Entry& e) {
  return std::string(lookup_ui_text(lang, "entry." + std::string(e.key) + ".label", e.label));
}

// Built once per row in settings_rows, so the controls of different rows line up on the same
// value_x.
struct RowFrame {
  PointRect row;      // the page's full width
  float left, right;  // the content column
  float value_x;      // the control's left edge
};

// Lays the row out from the right edge inwards: the change text, the default button when there is
// a path, then the path in what is left. With right 600, value_x 200, a change text 50 wide and a
// default text 80 wide, change_x is 550, x is 534, dx is 454 and the path gets 438 - 200 = 238
// points.
void path_row(Launcher& l, LauncherFrame& f, SettingsRow& row, const RowFrame& r, UiLanguage lang) {
  Painter& p = f.painter;
  const std::string key(row.entry->key);
  const LauncherTarget target = LauncherTarget::row(key);
  const bool clicked = nav_target(l, p, {r.row.x0 + 2, r.row.y0, r.row.x1, r.row.y1}, target).clicked;
  const bool focused = is_nav_focused(l, target);
  const Rgba label_colour = focused ? LABEL_FOCUSED : LABEL_OTHER;
  const float cy = (r.row.y0 + r.row.y1) / 2;
  paint_label_in_rect(p, {r.left, r.row.y0, r.left + l.label_width - 12, r.row.y1}, entry_label(lang, *row.entry), LABEL,
                      label_colour, focused);
  const GalleyRef change = layout_serif_label(p, tr(lang, "change"), label_colour);
  const float change_x = r.right - change->width;
  paint_galley_glow(p, change, label_colour, false, change_x, cy - change->height / 2);
  const float x = change_x - 16;
  const std::string v = row.value.to_text();
  std::optional<PointRect> default_rect;
  // The default button is offered only while a path is set; an empty value has nothing to clear.
  if (!v.empty()) {
    const GalleyRef def = layout_serif_label(p, tr(lang, "use_default"), DEFAULT_BUTTON);
    const float dx = x - def->width, dy = cy - def->height / 2;
    paint_galley_glow(p, def, DEFAULT_BUTTON, false, dx, dy);
    // The click area reaches 8 points past the text on each side; x is the text's right edge.
    default_rect = PointRect{dx - 8, dy - 8, x + 8, dy + def->height + 8};
    // The floor of 20 keeps the width positive when the window is too narrow for both texts and
    // the path.
    const float room = std::max((dx - 16) - r.value_x, 20.0f);
    const GalleyRef path = p.layout(fit_path(p, display_path(v), room), PATH_TEXT, PATH_COLOUR);
    paint_galley(p, path, PATH_COLOUR, r.value_x, cy - path->height / 2);
  } else {
    // An entry can have its own words for the empty value; without them the general "not set" text
    // is shown.
    const std::string empty =
        choice_label(lang, *row.entry, "").value_or(std::string(tr(lang, "not_set")));
    const GalleyRef g = wrapped_label(p, empty, PATH_TEXT, PATH_COLOUR, std::max(x - r.value_x, 20.0f));
    paint_galley(p, g, PATH_COLOUR, r.value_x, cy - g->height / 2);
  }
  // Painted against the row's bottom edge, so an error does not change the row's height.
  if (auto err = row_value_error(row)) {
    const GalleyRef g = p.layout(*err, ERROR_TEXT, ERROR_COLOUR);
    paint_galley(p, g, ERROR_COLOUR, r.value_x, r.row.y1 - g->height);
  }
  // Tested before the row's own click, and the return keeps one press from also opening the path
  // dialog.
  if (default_rect && row_click_area(widget_id("path default", key), *default_rect)) {
    l.focus = target;
    Value empty;
    // The tag must be Path even for an empty value, or expect_value_kind would panic when the row
    // is next drawn.
    empty.tag = ValueTag::Path;
    SettingsStore::assign(row, std::move(empty));
    return;
  }
  // The row's own click: a native dialog whose chosen path becomes the value.
  if (clicked) {
    l.focus = target;
    // Without a path dialog the click only moves the focus.
    if (l.path_dialog)
      l.rows.pick_path(key, *l.path_dialog, [lang](std::string_view dotted, std::string_view fallback) {
        return std::string(lookup_ui_text(lang, dotted, fallback));
      });
  }
}

// Whether the row's navigation rectangle was clicked this frame (its own
// widget, not a control drawn over it).
bool row_clicked(Launcher& l, LauncherFrame& f, const RowFrame& r, const LauncherTarget& target) {
  return nav_target(l, f.painter, {r.row.x0 + 2, r.row.y0, r.row.x1, r.row.y1}, target).clicked;
}

void text_field(Launcher& l, LauncherFrame& f, SettingsRow& row, const RowFrame& r, UiLanguage lang) {
  Painter& p = f.painter;
  const std::string key(row.entry->key);
  // Not a navigation target; it takes only the pointer.
  {
    const std::uint32_t id = widget_id("text row", key);
    const ImRect bb(ImVec2(r.row.x0, r.row.y0), ImVec2(r.row.x1, r.row.y1));
    ImGui::ItemAdd(bb, id);
    // Lets the input field, which is drawn later on top of this row-wide item, take the pointer.
    ImGui::SetItemAllowOverlap();
  }
  paint_label_in_rect(p, {r.left, r.row.y0, r.left + l.label_width - 12, r.row.y1}, entry_label(lang, *row.entry), LABEL,
                      LABEL_OTHER, false);
  // The toolkit draws the field itself: what the painter holds goes first.
  f.flush();
  ImGui::SetCursorScreenPos(ImVec2(r.value_x, r.row.y0 + 8));
  ImGui::BeginGroup();
  std::array<char, 1024> buf{};
  const std::string current = row.value.to_text();
  std::memcpy(buf.data(), current.data(), std::min(current.size(), buf.size() - 1));
  ImFont* font = nullptr;
  // The font is asked for in real pixels and drawn at the inverse scale, which keeps the text
  // sharp. At 2 pixels per point a 28-pixel font is scaled by 0.5 and covers 14 points.
  if (f.fonts) font = f.fonts->font_for(TextFont::Proportional, 14 * p.pixels_per_point(), current);
  if (font) {
    ImGui::PushFont(font);
    ImGui::SetWindowFontScale(1.0f / p.pixels_per_point());
  }
  ImGui::SetNextItemWidth(TEXT_FIELD_WIDTH);
  // ImGui shows nothing after "##" but still uses it for the id, so each key has its own field.
  const std::string label = "##" + key;
  const std::string hint(row.entry->kind.hint);
  ImGui::InputTextWithHint(label.c_str(), hint.c_str(), buf.data(), buf.size());
  // The same test as at the push, so fonts stay balanced on ImGui's stack and the window scale
  // goes back to 1.
  if (font) {
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
  }
  if (ImGui::IsItemActive()) f.input.text_editing = true;
  const std::string edited(buf.data());
  // A differing text is assigned in the frame it was typed, without waiting for Enter or for the
  // field to lose focus.
  if (edited != current) {
    Value v;
    v.tag = ValueTag::Text;
    v.text = edited;
    SettingsStore::assign(row, std::move(v));
  }
  if (l.developer_shown) value_source_row(p, row, lang);
  if (auto err = row_value_error(row)) rich_text(p, ERROR_COLOUR, std::move(*err));
  ImGui::EndGroup();
  f.flush();
}

// Draws the label and the control over one row-wide navigation target. The control's own action
// comes first; a click that gave no such action steps the setting by +1 instead.
void control_row(Launcher& l, LauncherFrame& f, SettingsRow& row, const RowFrame& r, UiLanguage lang,
                 const RowControl& control, std::span<const ExtraOption> extras) {
  Painter& p = f.painter;
  const std::string key(row.entry->key);
  const LauncherTarget target = LauncherTarget::row(key);
  const bool clicked = row_clicked(l, f, r, target);
  const bool focused = is_nav_focused(l, target);
  paint_label_in_rect(p, {r.left, r.row.y0, r.left + l.label_width - 12, r.row.y1}, entry_label(lang, *row.entry), LABEL,
                      focused ? LABEL_FOCUSED : LABEL_OTHER, focused);
  const float right = r.right;
  // The track takes the value area less 150 points, within 80 to 230: an area of 300 gives 150,
  // one of 200 gives 80 and one of 500 gives 230.
  const float track = std::clamp(right - r.value_x - 150, 80.0f, 230.0f);
  const RowAction action = settings_row(p, widget_id("launcher ctl", key), {r.value_x, r.row.y0, right, r.row.y1},
                                        control, focused, launcher_row_metrics(track));
  if (action) {
    l.focus = target;
    SettingsStore::apply_edit(row, *action, extras);
  } else if (clicked) {
    SettingsStore::set(row, +1, true);
  }
  if (l.developer_shown) {
    if (auto note = value_source_note(row, lang)) {
      // The note wraps within the last 140 points of the row and is centred on its height.
      const GalleyRef g = p.layout(note->text, PATH_TEXT, note->colour, SOURCE_AREA);
      paint_galley(p, g, note->colour, right - SOURCE_AREA, (r.row.y0 + r.row.y1) / 2 - g->height / 2);
    }
  }
}

}  // namespace

// Run on each row before its control is built, because the drawers choose by the entry's kind
// while the value carries its own tag. Dir and File entries share the Path tag.
void expect_value_kind(const SettingsRow& row) {
  ValueTag want = ValueTag::Bool;
  switch (row.entry->kind.tag) {
    case EntryTag::Bool: want = ValueTag::Bool; break;
    case EntryTag::Range: want = ValueTag::Int; break;
    case EntryTag::Choice: want = ValueTag::Choice; break;
    case EntryTag::Text: want = ValueTag::Text; break;
    case EntryTag::Dir:
    case EntryTag::File: want = ValueTag::Path; break;
  }
  if (row.value.tag != want)
    base::panic("internal error: entered unreachable code: Value::parse follows the entry kind");
}

// The first three tests hold in every state. After them state 2 lists the row, while any other
// state also asks for port_menu, and lists a touch row only in state 1.
bool settings_row_listed(const Launcher& l, const SettingsRow& row) {
  const Entry& e = *row.entry;
  if (e.key == "game_dir") return false;
  // Bit 0 of the mask stands for this platform: a mask of 3 is kept and a mask of 2 is left out.
  if ((e.platforms & 1u) == 0) return false;
  if (e.developer && !l.developer_shown) return false;
  if (l.rows.state == 2) return true;
  if (!e.port_menu) return false;
  return e.group != static_cast<std::uint8_t>(Group::Touch) || l.rows.state == 1;
}

// Gives indices instead of references, so settings_rows can reach the same rows for editing. They
// hold only while the store's rows keep their order and number.
std::vector<std::size_t> visible_group_rows(const Launcher& l, Group group) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < l.rows.rows.size(); ++i) {
    const SettingsRow& row = l.rows.rows[i];
    if (row.entry->group == static_cast<std::uint8_t>(group) && settings_row_listed(l, row)) out.push_back(i);
  }
  return out;
}

// With packs "de" titled "Deutsch", a second "de" and a "ja", and the row set to "fr", the result
// is "de" labelled with its title, then "fr" labelled as missing.
std::vector<ExtraOption> game_text_extras(const Launcher& l, UiLanguage lang) {
  std::vector<ExtraOption> out;
  auto has = [&](std::string_view value) {
    return std::any_of(out.begin(), out.end(), [&](const ExtraOption& x) { return x.value == value; });
  };
  for (const InstalledPack& pack : l.installed_packs) {
    if (pack.language == "ja" || has(pack.language)) continue;
    out.push_back({pack.language, pack.title.empty() ? pack.language : pack.language + " \u2014 " + pack.title});
  }
  if (const SettingsRow* row = l.rows.row("game_text")) {
    const std::string v = row->value.to_text();
    // The values "ja" and "follow" are not reported as languages without a pack.
    if (!v.empty() && v != "ja" && v != "follow" && !has(v))
      out.push_back({v, tr_args(lang, "tr_missing", {UiArg{"code", v}})});
  }
  return out;
}

void settings_rows(Launcher& l, LauncherFrame& f, PageArea& area, Group group, float left, float width) {
  // Must come before game_text_extras, which reads the installed packs.
  refresh_pack_list(l);
  const UiLanguage lang = f.language;
  const std::vector<std::size_t> visible = visible_group_rows(l, group);
  // A group with no listed rows draws no heading either.
  if (visible.empty()) return;
  paint_section_heading(area, group_label(lang, group), left, width);
  const float indent = left - area.left;
  if (group == Group::Keyboard || group == Group::Gamepad) {
    ImGui::SetCursorScreenPos(ImVec2(area.left, area.y));
    const float saved = imui::min_interact_height();
    section_strip(indent, saved, width, [&] {
      if (group == Group::Keyboard) keyboard_section(l, f, visible, lang);
      else gamepad_section(l, f, visible, lang);
    });
    // The section's height is known only once it is drawn, so the page goes on from ImGui's
    // cursor.
    area.y = ImGui::GetCursorScreenPos().y;
    return;
  }
  const std::vector<ExtraOption> extras = game_text_extras(l, lang);
  const float right = left + width;
  for (std::size_t index : visible) {
    SettingsRow& row = l.rows.rows[index];
    expect_value_kind(row);
    const RowFrame r{area.take_row(ROW_HEIGHT), left, right, left + l.label_width};
    const EntryTag tag = row.entry->kind.tag;
    if (tag == EntryTag::Dir || tag == EntryTag::File) {
      path_row(l, f, row, r, lang);
      continue;
    }
    const bool is_game_text = row.entry->key == "game_text";
    // The same span goes to value_words and then to apply_edit, so the control and the edit work
    // on one list of options. Rows other than game_text get an empty one.
    const std::span<const ExtraOption> row_extras =
        is_game_text ? std::span<const ExtraOption>(extras) : std::span<const ExtraOption>();
    const RowControl control = SettingsStore::value_words(row, lang, row_extras);
    if (std::holds_alternative<RowControl::None>(control.kind)) text_field(l, f, row, r, lang);
    else control_row(l, f, row, r, lang, control, row_extras);
  }
}

}  // namespace velk
