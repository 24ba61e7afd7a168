// Play, the game-folder row and the tab bar.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>

#include "imui/context.hpp"
#include "launcher/frame.hpp"
#include "launcher/hints.hpp"
#include "launcher/nav_target.hpp"
#include "launcher/paint.hpp"
#include "records/replays.hpp"
#include "launcher/text_helpers.hpp"
#include "velk/base/text.hpp"

namespace velk {

using render::PointRect;
using render::Rgba;
using render::TextFont;
using Kind = LauncherTarget::Kind;

namespace {

constexpr TextStyle SERIF_28{TextFont::Serif, 28.0f};
constexpr TextStyle SERIF_205{TextFont::Serif, 20.5f};
constexpr TextStyle WIDGET_SERIF{TextFont::Serif, 19.5f};

// Goes through every row, including developer rows that are currently hidden, so one bad value
// there also disables Play.
bool all_rows_valid(const Launcher& l) {
  for (const SettingsRow& row : l.rows.rows)
    if (row_value_error(row)) return false;
  return true;
}

// A click area with a fixed id over the rectangle; true on a primary click.
bool home_click_area(std::uint32_t id, PointRect r) {
  const ImRect bb(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1));
  // ItemAdd answers false for a clipped item, which then cannot be clicked. It does not move
  // ImGui's layout cursor, so these areas can lie over text painted separately.
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool hovered = false, held = false;
  return ImGui::ButtonBehavior(bb, id, &hovered, &held);
}

// Hashes the key with the seed's hash as its start value. The window's ID stack is not involved,
// so the same pair gives the same id wherever it is used.
std::uint32_t fixed_id(std::string_view seed, std::string_view key) {
  return ImHashStr(key.data(), key.size(), ImHashStr(seed.data(), seed.size()));
}


// Removes trailing colons one at a time, ASCII or full-width, in any mixture. A space after the
// colon stops the loop, so "Folder: " stays as it is.
std::string without_colons(std::string_view text) {
  std::string s(text);
  while (true) {
    if (!s.empty() && s.back() == ':') {
      s.pop_back();
    } else if (s.size() >= 3 && s.compare(s.size() - 3, 3, "\xEF\xBC\x9A") == 0) {  // U+FF1A
      // The full-width colon is three bytes in UTF-8; they go together so that no partial
      // character is left.
      s.resize(s.size() - 3);
    } else {
      break;
    }
  }
  return s;
}

}  // namespace

// Key input overrides the touch style, while pointer input with touch_style set still counts as
// touch.
bool touch_presentation(const Launcher& l) {
  return (l.input_mode == InputMode::Touch || l.frame.touch_style) && l.input_mode != InputMode::Keys;
}

// The button rectangle takes the input and the label rectangle only places the text; short_header
// passes different ones in a compact window. A click counts only with game data present and every
// row valid.
bool play_button(Launcher& l, LauncherFrame& f, PointRect label, PointRect button) {
  const LauncherTarget target = LauncherTarget::of(Kind::Play);
  // Runs before the enabled test, so Play is handled as a navigation target even while it is
  // disabled.
  const NavResponse r = nav_target(l, f.painter, button, target);
  const bool enabled = has_game_data(l) && all_rows_valid(l);
  Rgba colour = imui::colour::DISABLED;
  bool glow = false;
  if (enabled) {
    colour = imui::colour::BRIGHT;
    const bool touch = touch_presentation(l);
    // Painted before the label, so that the text lies on top of the fill.
    if (touch && !r.held) f.painter.fill(button, imui::colour::FOCUS_FILL);
    glow = (l.input_mode == InputMode::Keys && l.focus && *l.focus == target) || is_nav_focused(l, target) || touch;
  }
  paint_label_in_rect(f.painter, label, std::string(tr(f.language, "play")), SERIF_28, colour, glow);
  return enabled && r.clicked;
}

void game_folder_page(Launcher& l, LauncherFrame& f, PointRect R, bool activated) {
  Painter& p = f.painter;
  const UiLanguage lang = f.language;
  const float W = R.width(), K = (R.y0 + R.y1) / 2;
  const bool focused = is_nav_focused(l, LauncherTarget::of(Kind::Folder));
  const Rgba T = focused ? imui::colour::BRIGHT : imui::colour::TEXT;
  float L = 0;
  // Below a width of 480 there is no label column and L stays 0. In a medium window 600 wide it is
  // min(180, 262) = 180. The home screen sets label_width and medium_height after its header is
  // drawn, so the values read here are those of the previous frame.
  if (W >= 480) L = W >= 2 * l.label_width && !l.medium_height ? l.label_width : std::min(0.3f * W, 262.0f);
  if (L > 0)
    paint_label_in_rect(p, {R.x0, R.y0, R.x0 + L, R.y1}, without_colons(tr(lang, "game_folder")), SERIF_205, T,
                        focused);
  const SettingsRow* row = l.rows.row("game_dir");
  const std::string value_text = row && !row->value.text.empty() ? display_path(row->value.text)
                                                                  : std::string(tr(lang, "folder_hint"));
  auto button = layout_serif_label(p, tr(lang, "change"), T);
  const float slot = button->width + 16;
  // What remains for the path and status; a narrow row can make it negative, which is why both
  // uses below clamp it. With W 600, L 180 and a button 60 wide, it is 600 - 180 - 76 = 344.
  const float V = W - L - slot;
  const TextStyle path_style{TextFont::Proportional, 14};
  auto value = p.layout(fit_path(p, value_text, std::max(V, 0.0f)), path_style, imui::colour::HELP);
  const bool found = has_game_data(l);
  auto status = p.layout(help_first_letter(tr(lang, found ? "dat_found" : "dat_missing")),
                         {TextFont::Proportional, 13}, found ? imui::colour::DIM : imui::colour::MISSING,
                         std::max(V, 20.0f));
  // Path and status are centred on the row as one block, with 2 between them.
  const float top = K - (status->height + 2 + value->height) / 2;
  paint_galley(p, value, imui::colour::HELP, R.x0 + L, top);
  paint_galley(p, status, found ? imui::colour::DIM : imui::colour::MISSING, R.x0 + L, top + value->height + 2);
  const float bx = R.x1 - button->width, by = K - button->height / 2;
  paint_galley_glow(p, button, T, false, bx, by);
  const bool clicked = home_click_area(fixed_id("launcher folder", "change"),
                                  {bx - 8, by - 8, bx + button->width + 8, by + button->height + 8});
  // Opens the picker for a click on the "change" text or for an activation of the whole row, which
  // the caller passes in. Without a pick_game_folder callback neither does anything.
  if ((clicked || activated) && l.pick_game_folder) l.pick_game_folder(l);
}

float launcher_tab_bar_width(const Launcher& l, const render::Painter& p, UiLanguage lang) {
  float w = 0;
  for (std::string_view key : {"tab_settings", "tab_replays", "tab_stats"})
    w += p.layout(std::string(tr(lang, key)), WIDGET_SERIF, {})->width + 28;
  // The loop adds a gap after each tab, so the one after the last is taken off again.
  w -= 28;
  if (l.input_mode != InputMode::Touch) w += keycap_size(p, "Q", 14) + keycap_size(p, "E", 14) + 4;
  return w;
}

void launcher_tab_bar(Launcher& l, LauncherFrame& f, float x, float y) {
  Painter& p = f.painter;
  const float h = p.layout("Ag", WIDGET_SERIF, {})->height;
  const bool touch = touch_presentation(l);
  if (!touch) x += paint_key_hint(p, "Q", x, y + h / 2, 14) + 16;
  constexpr std::string_view KEYS[3] = {"tab_settings", "tab_replays", "tab_stats"};
  for (std::uint8_t i = 0; i < 3; ++i) {
    const bool active = l.active_tab == i;
    const Rgba colour = active ? imui::colour::BRIGHT : imui::colour::MUTED;
    auto g = p.layout(std::string(tr(f.language, KEYS[i])), WIDGET_SERIF, colour);
    paint_galley_glow(p, g, colour, false, x, y);
    if (active) p.fill({x, y + g->height + 7, x + g->width, y + g->height + 9}, imui::colour::ACCENT);
    // The click area is evaluated first, so the active tab is registered with ImGui too, but a
    // click on it changes nothing.
    if (home_click_area(fixed_id("launcher tab", KEYS[i]), {x - 6, y - 8, x + g->width + 6, y + g->height + 10}) &&
        !active) {
      // The header runs before the page, so the new tab's page is drawn in this same frame, while
      // this tab's highlight follows in the next one.
      l.active_tab = i;
      if (l.replays_tab) l.replays_tab->forget();
      if (l.stats_tab) l.stats_tab->forget();
    }
    x += g->width + 28;
  }
  // x is already 28 past the last tab's text, so going back 12 leaves a gap of 16, the same as
  // after the Q cap.
  if (!touch) paint_key_hint(p, "E", x - 12, y + h / 2, 14);
}

}  // namespace velk
