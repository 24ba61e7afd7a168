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

  const std::string caption = launcher_caption(lang);
  auto play_text = p.layout(std::string(tr(lang, "play")), {TextFont::Serif, 28}, {});
  const bool compact = h < 420, medium = h >= 420 && h < 800, tall = h >= 800;
  float page_top = 0;
  if (tall) {
    paint_serif_title(p, std::string(tr(lang, "launcher_title")), caption, cl, T + 26, 31, 13.5f);
    const PointRect play{cl, T + 112, cr, T + 166};
    if (play_button(l, f, play, play)) result = LauncherAction::Play;
    const PointRect folder{cl, T + 172, cr, T + 230};
    const NavResponse r = nav_target(l, p, folder, LauncherTarget::of(Kind::Folder));
    game_folder_page(l, f, folder, r.clicked);
    paint_separator(p, cl, cr, T + 236);
    launcher_tab_bar(l, f, cl, T + 252);
    paint_separator(p, cl, cr, T + 294);
    page_top = T + 304;
  } else {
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
    page_top = sep + 6;
  }
  l.compact_height = compact;
  l.medium_height = medium;
  l.label_width = measure_label_width(l, p, lang, cw);

  // The foot.
  const bool touch = l.input_mode == InputMode::Touch;
  const std::optional<LauncherTarget> help_target = l.input_mode == InputMode::Pointer ? l.remembered_target : l.focus;
  const std::string help_text = help_target ? target_help_text(l, *help_target, lang) : std::string();
  auto help = p.layout(help_text, {TextFont::Proportional, 14}, imui::colour::HELP, std::max(cw, 1.0f));
  const float yf = h < 800 ? B - 28 : B - 34;
  const float base = touch ? B : yf;
  const float yh = base - std::max(help->height, 18.2f) - (h < 800 || touch ? 10 : 20);
  const float foot_sep = h < 800 ? yh - 8 : yh - 14;
  paint_separator(p, cl, cr, foot_sep);

  // The page of the active tab.
  LauncherTab* tab = l.active_tab == 0 ? l.settings_tab : l.active_tab == 1 ? l.replays_tab : l.stats_tab;
  const PointRect page{PX + 4, page_top, screen.x1, std::max(page_top + 1, foot_sep - 2)};
  f.content_left = cl;
  f.content_width = cw;
  begin_scroll_area(f, "launcher page", page);
  LauncherAction page_action = tab ? tab->draw(l, f, page) : LauncherAction::None;
  end_scroll_area(f, l);
  if (page_action != LauncherAction::None) result = page_action;

  paint_galley(p, help, imui::colour::HELP, cl, yh);
  if (!touch) {
    const std::vector<HintChip> chips = {
        {"↑↓", std::string(tr(lang, "hint_move"))}, {"←→", std::string(tr(lang, "hint_change"))},
        {"Q E", std::string(tr(lang, "hint_tabs"))}, {"Z", std::string(tr(lang, "hint_select"))},
        {"Esc", std::string(tr(lang, "hint_quit"))}};
    const float painted = paint_hint_row(p, chips, cl, yf, cw);
    auto device = p.layout(std::string(tr(lang, "device_keyboard")), {TextFont::Proportional, 14}, imui::colour::MUTED);
    if (cw >= painted + 24 + device->width) paint_galley(p, device, imui::colour::MUTED, cr - device->width, yf);
  }
  l.scroll_to_focus = false;
  if (hover_changed(l)) l.frame.repaint = true;
  return result;
}

}  // namespace velk
