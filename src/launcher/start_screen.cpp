/*
 * Draws what the launcher shows while the game loads or starts, and the page that replaces it when
 * the start has failed. Both share the picture panel and the title; the waiting half then paints a
 * moving bar and returns, taking no input. The failure half handles input first, lays out the
 * footer from the bottom up and gives the space left to a scrolling body with the error text and
 * three buttons. A game folder that changes along the way ends the page with Back.
 */
#include "launcher/start_screen.hpp"

#include <imgui.h>

#include <cmath>
#include <cstdlib>

#include "imui/context.hpp"
#include "launcher/key_capture.hpp"
#include "launcher/frame.hpp"
#include "launcher/hints.hpp"
#include "launcher/nav_target.hpp"
#include "launcher/paint.hpp"

#include "settings/settings.hpp"
#include "settings/settings_texts.hpp"
#include "velk/base/text.hpp"

namespace velk {

// The first matching rule wins and either of its two texts is enough, so the order matters:
// "archive not found" gives err_missing, because that rule stands before the one with "archive".
// Text that matches no rule gets the general explanation.
std::string_view classify_start_error(std::string_view message) {
  struct Rule {
    std::string_view a, b, key;
  };
  // The closing bracket keeps error numbers 20-29 and 50-59 from matching.
  static constexpr Rule RULES[] = {
      {"os error 2)", "no such file", "err_missing"},
      {"cannot find", "not found", "err_missing"},
      {"os error 13", "os error 5)", "err_denied"},
      {"permission denied", "access is denied", "err_denied"},
      {"drva", "archive", "err_damaged"},
      {"truncated", "missing or short", "err_damaged"},
      {"damaged", "cut short", "err_damaged"},
  };
  // The rule texts are in lower case, so the message has to be lowered before the search.
  const std::string lower = base::ascii_lower(message);
  for (const Rule& r : RULES)
    if (lower.find(r.a) != std::string::npos || lower.find(r.b) != std::string::npos) return r.key;
  return "start_failed_body";
}

std::string shorten_home(std::string_view message, std::optional<std::string_view> home) {
  // A home of "/" would match every path separator. A home that is not valid UTF-8 also leaves the
  // message unchanged.
  if (!home || home->size() <= 1 || !base::is_utf8(*home)) return std::string(message);
  std::string out;
  out.reserve(message.size());
  std::size_t i = 0;
  while (i < message.size()) {
    // With home "/home/al", the message "/home/al/x" matches at 0 with end 8; the next character
    // is "/", so "~" is written and the rest "/x" follows, giving "~/x".
    const std::size_t at = message.find(*home, i);
    if (at == std::string_view::npos) break;
    const std::size_t end = at + home->size();
    bool boundary = end == message.size();
    if (!boundary) {
      // A copy of end, because utf8_next moves the position it is given and end is still needed
      // for the next search.
      std::size_t pos = end;
      const char32_t c = base::utf8_next(message, pos);
      boundary = c == U'/' || c == U':' || c == U'"' || c == U'\'' || base::is_white_space(c);
    }
    out.append(message.substr(i, at - i));
    if (boundary) {
      out += '~';
      i = end;
    } else {
      // Not the home folder itself: one byte is copied and the search resumes right after it, so
      // an overlapping match is still found.
      out += message[at];
      i = at + 1;
    }
  }
  out.append(message.substr(i));
  return out;
}


}  // namespace velk

// ------------------------------------------------------------ the screen

namespace velk {

namespace {

using render::PointRect;
using render::TextFont;
using Kind = LauncherTarget::Kind;

struct FailureButton {
  Kind kind;
  std::string_view label;
};
// Painted from top to bottom in this order. A new kind also needs a case in the switch on b.kind,
// whose default quits, and a place in the on_button test, or its focus is moved back to Folder in
// the next frame.
constexpr FailureButton FAILURE_BUTTONS[3] = {{Kind::Folder, "choose_folder"}, {Kind::Back, "back"}, {Kind::Exit, "quit"}};

// A missing row gives an empty text, so comparisons before and after an action see no change. The
// cast is there for the lookup; the row is only read.
std::string game_dir_text(const Launcher& l) {
  const SettingsRow* r = const_cast<Launcher&>(l).rows.row("game_dir");
  return r ? r->value.to_text() : std::string();
}

// Works down the page with y as the running position and returns nothing: a click is reported
// through result, which otherwise keeps the value that keyboard input gave it. Only x0, x1 and y0
// of band are read, so the caller passes 0 for y1.
void start_error_details(Launcher& l, LauncherFrame& f, const std::string& explanation, const std::string& details,
                         bool compact, float cl, float cw, PointRect band, const std::string& dir_before,
                         LauncherAction& result) {
  Painter& p = f.painter;
  float y = band.y0;
  auto expl = p.layout(explanation, {TextFont::Serif, compact ? 16.0f : 19.5f}, imui::colour::TEXT, std::max(cw, 1.0f));
  paint_galley(p, expl, imui::colour::TEXT, cl, y);
  y += expl->height + 10;
  auto heading = p.layout(std::string(tr(f.language, "err_details")), {TextFont::Proportional, 13}, imui::colour::DIM);
  auto text = p.layout(details, {TextFont::Proportional, 14}, imui::colour::MUTED, std::max(cw, 1.0f));
  paint_galley(p, heading, imui::colour::DIM, cl, y);
  paint_galley(p, text, imui::colour::MUTED, cl, y + heading->height + 2);
  y += heading->height + 2 + text->height + (compact ? 8 : 14);
  y += 6;
  paint_separator(p, cl, cl + cw, y);
  const float row_h = compact ? 44 : 47;
  for (const FailureButton& b : FAILURE_BUTTONS) {
    const LauncherTarget target = LauncherTarget::of(b.kind);
    // The clickable area spans the whole band, while the label keeps to the narrower text column.
    const NavResponse r = nav_target(l, p, {band.x0, y, band.x1, y + row_h}, target);
    const bool focused = is_nav_focused(l, target);
    paint_label_in_rect(p, {cl, y, cl + cw, y + row_h}, std::string(tr(f.language, b.label)),
                        {TextFont::Serif, 20.5f}, focused ? imui::colour::BRIGHT : imui::colour::TEXT, focused);
    if (r.clicked) {
      switch (b.kind) {
        case Kind::Folder:
          if (l.pick_game_folder) l.pick_game_folder(l);
          // Picking nothing or the same folder leaves the text equal, and the failure page stays.
          if (game_dir_text(l) != dir_before) result = LauncherAction::Back;
          break;
        case Kind::Back: result = LauncherAction::Back; break;
        default: result = LauncherAction::Quit; break;
      }
    }
    y += row_h;
  }
  y += 8;
  // Painted shapes do not count towards an ImGui window's content size, but a submitted item does.
  // This one makes the content reach past the last button, so that it can be scrolled into view.
  ImGui::SetCursorScreenPos(ImVec2(band.x0, y));
  ImGui::Dummy(ImVec2(1, 1));
}

}  // namespace

LauncherAction launcher_start_screen(Launcher& l, LauncherFrame& f, PointRect screen) {
  Painter& p = f.painter;
  const UiLanguage lang = f.language;
  const float T = screen.y0, B = screen.y1, h = B - T;
  const bool failed = l.start_state == StartState::Failed;
  if (failed) begin_launcher_input(l, f.input);
  // Taken before the input is handled, since that can already change the folder. The same copy
  // serves the check after the input and the one after a click.
  const std::string dir_before = game_dir_text(l);
  LauncherAction result = failed ? launcher_nav_input(l, f.input) : LauncherAction::None;
  if (game_dir_text(l) != dir_before) result = LauncherAction::Back;
  const TitlePanelLayout panel = title_picture_panel(l, p, screen, screen, f.textures);
  const float PX = panel.content.x0, cl = panel.left, cr = panel.right, cw = cr - cl;
  const float bw = std::min(cw, 532.0f);
  const float title_y = h < 800 ? T + 12 : T + 26;
  const float title_size = h < 420 ? 24.8f : 31.0f;
  const float title_h = failed ? paint_serif_title(p, std::string(tr(lang, "start_failed")), "", cl, title_y, title_size, 13.5f)
                               : paint_serif_title(p, std::string(tr(lang, "launcher_title")), launcher_caption(lang),
                                                   cl, title_y, title_size, 13.5f);
  if (!failed) {
    const bool starting = l.start_state == StartState::AutoStart;
    auto text = p.layout(std::string(tr(lang, starting ? "starting" : "loading")), {TextFont::Serif, 28},
                         imui::colour::TEXT, std::max(cw, 1.0f));
    const float y0 = T + 0.42f * h;
    paint_galley(p, text, imui::colour::TEXT, cl, y0 - text->height);
    const float by = y0 + 18;
    p.fill({cl, by, cl + bw, by + 1}, render::Rgba{74, 58, 63, 255});
    // The bright piece is 18% of the bar and enters and leaves completely. With bw 500 it is 90
    // wide: x runs from cl - 90 at phase 0, through cl + 205 at phase 0.5, towards cl + 500.
    const float s = 0.18f * bw;
    const double phase = 0.6 * f.time - std::floor(0.6 * f.time);
    const float x = cl - s + (bw + s) * static_cast<float>(phase);
    // Cut to the bar's ends; at phase 0 nothing is left and the fill is skipped.
    const float a = std::max(x, cl), b = std::min(x + s, cl + bw);
    if (b > a) p.fill({a, by - 0.5f, b, by + 1.5f}, render::Rgba{150, 108, 168, 255});
    // Asks for the next frame each time, or the bar would stand still.
    l.frame.repaint = true;
    float line = y0 + 40;
    if (starting && l.input_mode != InputMode::Touch) {
      paint_hint_label(p, "Shift", std::string(tr(lang, "waiting_hint")), cl, line, 14);
      line += 30.8f;
    }
    if (starting) {
      const std::vector<std::string_view> keys = active_cheat_keys(l);
      if (auto notice = cheats_notice_text(lang, keys)) {
        auto g = p.layout(*notice, {TextFont::Proportional, 14}, imui::colour::NOTICE, std::max(cw, 1.0f));
        paint_galley(p, g, imui::colour::NOTICE, cl, line);
      }
    }
    return LauncherAction::None;
  }

  // Focus left on another target, or none at all, would leave no button lit. It is moved to Folder
  // before the input mode and focus are read below, so the footer of this same frame already fits.
  const bool on_button = l.focus && (l.focus->kind == Kind::Folder || l.focus->kind == Kind::Back ||
                                     l.focus->kind == Kind::Exit);
  if (!on_button) {
    l.focus = LauncherTarget::of(Kind::Folder);
    l.input_mode = InputMode::Keys;
  }
  const bool touch = l.input_mode == InputMode::Touch;
  // With the pointer, the help follows the remembered target and stays empty if there is none.
  const std::optional<LauncherTarget> help_target = l.input_mode == InputMode::Pointer ? l.remembered_target : l.focus;
  std::string help_text;
  if (help_target) {
    help_text = help_target->kind == Kind::Folder ? std::string(tr(lang, "help_choose_folder"))
                                                  : target_help_text(l, *help_target, lang);
  }
  auto help = p.layout(help_text, {TextFont::Proportional, 14}, imui::colour::HELP, std::max(cw, 1.0f));
  const float yf = h < 800 ? B - 28 : B - 34;
  // The footer is stacked upwards. With B and h at 900, no touch and one help line of 18.2: yf is
  // 866, yh is 827.8 and foot_sep is 813.8. The 18.2 minimum keeps the separator in place when the
  // help is empty.
  const float yh = (touch ? B : yf) - std::max(help->height, 18.2f) - (h >= 800 && !touch ? 20 : 10);
  const float foot_sep = h < 800 ? yh - 8 : yh - 14;
  paint_separator(p, cl, cr, foot_sep);
  // Emptied after the input step and before the buttons are drawn, so no target of an earlier
  // frame remains.
  l.frame_targets.clear();

  const std::string explanation(tr(lang, classify_start_error(l.failure)));
  const char* home = std::getenv("HOME");
  const std::string details =
      shorten_home(l.failure, home ? std::optional<std::string_view>(home) : std::nullopt);
  const float body_top = title_y + title_h + (h < 800 ? 14 : 28);
  // At least 1 high, even when a low window puts the footer above the body's top.
  const PointRect body{PX + 4, body_top, screen.x1, std::max(body_top + 1, foot_sep - 2)};
  begin_scroll_area(f, "launcher failure", body);
  start_error_details(l, f, explanation, details, h < 420, cl, cw, {PX + 6, body_top, screen.x1, 0}, dir_before,
                      result);
  end_scroll_area(f, l);
  paint_galley(p, help, imui::colour::HELP, cl, yh);
  if (!touch) {
    const std::vector<HintChip> chips = {{"↑↓", std::string(tr(lang, "hint_move"))},
                                         {"Z", std::string(tr(lang, "hint_select"))},
                                         {"Esc", std::string(tr(lang, "hint_quit"))}};
    paint_hint_row(p, chips, cl, yf, cw);
  }
  l.scroll_to_focus = false;
  // The help text was laid out before the buttons, so a hover change found now can only show in
  // another frame.
  if (hover_changed(l)) l.frame.repaint = true;
  return result;
}

}  // namespace velk
