// The home screen: title panel, header (title, Play, game folder, tabs), the
// active tab's page and the foot with the help line and the key hints.
#include <algorithm>

#include "imui/context.hpp"
#include "launcher/frame.hpp"
#include "launcher/hints.hpp"
#include "launcher/nav_target.hpp"
#include "launcher/paint.hpp"
#include "velk/ui/wrap.hpp"

namespace velk {

using render::PointRect;
using render::TextFont;
using Kind = LauncherTarget::Kind;

namespace {

constexpr TextStyle SERIF_195{TextFont::Serif, 19.5f};

float measure_label_width(const Launcher& l, const Painter& p, UiLanguage lang, float cw) {
  float widest = 0;
  bool any = false;
  for (const SettingsRow& row : l.rows.rows) {
    if (!l.developer_shown && row.entry->developer) continue;
    any = true;
    const std::string label(lookup_ui_text(lang, "entry." + std::string(row.entry->key) + ".label", row.entry->label));
    for (std::string_view seg : ui::split_phrases(label)) {
      std::string_view s = seg;
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      widest = std::max(widest, p.layout(std::string(s), SERIF_195, {})->width);
    }
  }
  const float w1 = any ? widest + 24 : 24;
  const float n = std::min(0.42f * cw, 262.0f);
  return std::min(std::max(w1, n), 0.5f * cw);
}

// The header of a tall window: title, Play, the game folder and the tabs,
// each in a band of its own. Answers the page's top.
float tall_header(Launcher& l, LauncherFrame& f, const TitlePanelLayout& panel, float T, LauncherAction& result) {
  Painter& p = f.painter;
  const UiLanguage lang = f.language;
  const float cl = panel.left, cr = panel.right;
  paint_serif_title(p, std::string(tr(lang, "launcher_title")), launcher_caption(lang), cl, T + 26, 31, 13.5f);
  const PointRect play{cl, T + 112, cr, T + 166};
  if (play_button(l, f, play, play)) result = LauncherAction::Play;
  const PointRect folder{cl, T + 172, cr, T + 230};
  const NavResponse r = nav_target(l, p, folder, LauncherTarget::of(Kind::Folder));
  game_folder_page(l, f, folder, r.clicked);
  paint_separator(p, cl, cr, T + 236);
  launcher_tab_bar(l, f, cl, T + 252);
  paint_separator(p, cl, cr, T + 294);
  return T + 304;
}

// The header of a lower window: the title (when it fits) and the tabs in one
// bar, Play beside them in a compact window or with the game folder in a band
// below in a medium one. Answers the page's top.
float short_header(Launcher& l, LauncherFrame& f, const TitlePanelLayout& panel, PointRect screen, bool compact,
                   bool medium, const render::GalleyRef& play_text, LauncherAction& result) {
  Painter& p = f.painter;
  const UiLanguage lang = f.language;
  const float T = screen.y0, cl = panel.left, cr = panel.right, cw = cr - cl;
  const float bw = std::max(play_text->width + 48, 0.2f * cw);
  const float hb = compact ? 54 : 44;
  const float y0 = T + 8;
  const float usable = compact ? cr - (bw + 16) : cr;
  auto title = p.layout(std::string(tr(lang, "launcher_title")), {TextFont::Serif, 22.32f}, imui::colour::BRIGHT);
  const float need = 36 + title->width + launcher_tab_bar_width(l, p, lang);
  float bar_x = cl;
  if (usable - cl >= need) {
    paint_galley_glow(p, title, imui::colour::BRIGHT, false, cl, y0 + (hb - title->height) / 2 - 4);
    bar_x = cl + title->width + 36;
  }
  launcher_tab_bar(l, f, bar_x, y0 + (hb - 25.35f) / 2 - 4);
  if (compact) {
    const PointRect play{cr - bw - 14, y0, cr, y0 + 54};
    if (play_button(l, f, {cr - bw + 18, y0, cr, y0 + 54}, play)) result = LauncherAction::Play;
  }
  float sep = y0 + hb + 6;
  paint_separator(p, cl, cr, sep);
  if (medium) {
    const float band = sep + 6;
    const PointRect play{cl, band, cl + bw, band + 56};
    if (play_button(l, f, play, play)) result = LauncherAction::Play;
    const NavResponse r = nav_target(l, p, {cl + bw + 12, band, screen.x1, band + 56}, LauncherTarget::of(Kind::Folder));
    game_folder_page(l, f, {cl + bw + 24, band, cr, band + 56}, r.clicked);
    sep = band + 56 + 6;
    paint_separator(p, cl, cr, sep);
  }
  return sep + 6;
}

// The foot: the help line of the focused (or last pointed-at) row above the
// key hints; touch shows no hints and puts the help line at the bottom.
struct HomeFoot {
  bool touch = false;
  render::GalleyRef help;
  float hints_y = 0, help_y = 0, separator_y = 0;
};

// Lays the foot out and draws its separator.
HomeFoot lay_out_foot(const Launcher& l, LauncherFrame& f, PointRect screen, float cl, float cr) {
  Painter& p = f.painter;
  const float B = screen.y1, h = B - screen.y0, cw = cr - cl;
  HomeFoot foot;
  foot.touch = l.input_mode == InputMode::Touch;
  const std::optional<LauncherTarget> help_target = l.input_mode == InputMode::Pointer ? l.remembered_target : l.focus;
  const std::string help_text = help_target ? target_help_text(l, *help_target, f.language) : std::string();
  foot.help = p.layout(help_text, {TextFont::Proportional, 14}, imui::colour::HELP, std::max(cw, 1.0f));
  foot.hints_y = h < 800 ? B - 28 : B - 34;
  const float base = foot.touch ? B : foot.hints_y;
  foot.help_y = base - std::max(foot.help->height, 18.2f) - (h < 800 || foot.touch ? 10 : 20);
  foot.separator_y = h < 800 ? foot.help_y - 8 : foot.help_y - 14;
  paint_separator(p, cl, cr, foot.separator_y);
  return foot;
}

void paint_foot(LauncherFrame& f, const HomeFoot& foot, float cl, float cr) {
  Painter& p = f.painter;
  const UiLanguage lang = f.language;
  const float cw = cr - cl;
  paint_galley(p, foot.help, imui::colour::HELP, cl, foot.help_y);
  if (foot.touch) return;
  const std::vector<HintChip> chips = {
      {"↑↓", std::string(tr(lang, "hint_move"))}, {"←→", std::string(tr(lang, "hint_change"))},
      {"Q E", std::string(tr(lang, "hint_tabs"))}, {"Z", std::string(tr(lang, "hint_select"))},
      {"Esc", std::string(tr(lang, "hint_quit"))}};
  const float painted = paint_hint_row(p, chips, cl, foot.hints_y, cw);
  auto device = p.layout(std::string(tr(lang, "device_keyboard")), {TextFont::Proportional, 14}, imui::colour::MUTED);
  if (cw >= painted + 24 + device->width) paint_galley(p, device, imui::colour::MUTED, cr - device->width, foot.hints_y);
}

// The active tab's page in its scroll area between the header and the foot.
LauncherAction home_page(Launcher& l, LauncherFrame& f, PointRect page, float cl, float cw) {
  LauncherTab* tab = l.active_tab == 0 ? l.settings_tab : l.active_tab == 1 ? l.replays_tab : l.stats_tab;
  f.content_left = cl;
  f.content_width = cw;
  begin_scroll_area(f, "launcher page", page);
  const LauncherAction action = tab ? tab->draw(l, f, page) : LauncherAction::None;
  end_scroll_area(f, l);
  return action;
}

}  // namespace

LauncherAction launcher_home_screen(Launcher& l, LauncherFrame& f, PointRect screen) {
  Painter& p = f.painter;
  const UiLanguage lang = f.language;
  const float T = screen.y0, B = screen.y1, h = B - T;
  begin_launcher_input(l, f.input);
  LauncherAction result = launcher_nav_input(l, f.input);
  const TitlePanelLayout panel = title_picture_panel(l, p, screen, screen, f.textures);
  const float PX = panel.content.x0, cl = panel.left, cr = panel.right, cw = cr - cl;
  if (!l.focus) {
    l.focus = LauncherTarget::of(Kind::Play);
    l.input_mode = InputMode::Keys;
  }
  l.frame_targets.clear();

  auto play_text = p.layout(std::string(tr(lang, "play")), {TextFont::Serif, 28}, {});
  const bool compact = h < 420, medium = h >= 420 && h < 800, tall = h >= 800;
  const float page_top = tall ? tall_header(l, f, panel, T, result)
                              : short_header(l, f, panel, screen, compact, medium, play_text, result);
  l.compact_height = compact;
  l.medium_height = medium;
  l.label_width = measure_label_width(l, p, lang, cw);

  const HomeFoot foot = lay_out_foot(l, f, screen, cl, cr);
  const PointRect page{PX + 4, page_top, screen.x1, std::max(page_top + 1, foot.separator_y - 2)};
  if (const LauncherAction page_action = home_page(l, f, page, cl, cw); page_action != LauncherAction::None) {
    result = page_action;
  }
  paint_foot(f, foot, cl, cr);
  l.scroll_to_focus = false;
  if (hover_changed(l)) l.frame.repaint = true;
  return result;
}

}  // namespace velk
