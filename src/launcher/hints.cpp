// The help line of the focused target and the fitting of the hint row.
#include "launcher/hints.hpp"

#include <algorithm>

#include <unicode/unistr.h>
#include <unicode/locid.h>

#include "launcher/launcher.hpp"
#include "launcher/paint.hpp"
#include "velk/base/text.hpp"

namespace velk {

using Kind = LauncherTarget::Kind;

// Works on a running total that includes the gaps. Widths 100, 80 and 90 with 200 available: 100
// fits, 100 + 18.2 + 80 = 198.2 fits, the third would need 306.4, so the result is count 2 and
// width 198.2.
HintFit fit_hint_row(std::span<const float> widths, float available) {
  HintFit fit;
  // The negated comparison also turns away a NaN on either side, which a plain "less than" would
  // let through.
  if (widths.empty() || !(available >= widths[0])) return fit;
  fit.count = 1;
  fit.width = widths[0];
  for (std::size_t i = 1; i < widths.size(); ++i) {
    const float total = fit.width + HINT_GAP + widths[i];
    // Stopping here, instead of trying narrower chips further on, keeps count the length of a
    // prefix; paint_hint_row indexes its chips on that basis.
    if (!(available >= total)) break;
    fit.width = total;
    ++fit.count;
  }
  return fit;
}

namespace {

constexpr render::Rgba KEY_TEXT{236, 230, 240, 255};
constexpr render::Rgba KEY_FRAME{108, 100, 116, 255};
constexpr render::Rgba HINT_LABEL{154, 147, 166, 255};
// These are factors of the chip size, except KEY_ROUNDING, which is used as it stands. At size 14
// the key text is 12.04, the padding 9.8 for both sides together, the cap height 18.2 and the gap
// before the label 7.
constexpr float KEY_TEXT_SCALE = 0.86f, KEY_PAD = 0.7f, KEY_HEIGHT = 1.3f, LABEL_GAP = 0.5f, KEY_ROUNDING = 3.0f;

render::TextStyle sans(float size) { return render::TextStyle{render::TextFont::Proportional, size}; }

// A null layout counts as zero width, so the callers can add up sizes without testing each one.
float layout_width(const render::GalleyRef& g) { return g ? g->width : 0.0f; }
float layout_height(const render::GalleyRef& g) { return g ? g->height : 0.0f; }

}  // namespace

// The lower bound equals the cap's height, so a short key gets a square cap. At size 14 that is
// 18.2, and only key text wider than 8.4 makes the cap wider.
float keycap_size(const render::Painter& painter, const std::string& key, float s) {
  const float w = KEY_PAD * s + layout_width(painter.layout(key, sans(KEY_TEXT_SCALE * s), KEY_TEXT));
  return w > KEY_HEIGHT * s ? w : KEY_HEIGHT * s;
}

// This sum has to stay equal to what paint_hint_label returns: paint_hint_row chooses chips by
// this width but advances by the painted one.
float hint_chip_size(const render::Painter& painter, const std::string& key, const std::string& label, float s) {
  return keycap_size(painter, key, s) + LABEL_GAP * s + layout_width(painter.layout(label, sans(s), HINT_LABEL));
}

float paint_key_hint(render::Painter& painter, const std::string& key, float x, float y, float s) {
  const render::GalleyRef g = painter.layout(key, sans(KEY_TEXT_SCALE * s), KEY_TEXT);
  const float w = keycap_size(painter, key, s);
  const float h = KEY_HEIGHT * s;
  // The frame is drawn half a pixel inside the cap's box on every side, while the returned width
  // remains that of the whole box.
  const float half = 0.5f * painter.pixel();
  const render::PointRect cap{x + half, y - h * 0.5f + half, x + w - half, y + h * 0.5f - half};
  painter.stroke(cap, KEY_FRAME, 1.0f, KEY_ROUNDING);
  if (g) paint_galley(painter, g, KEY_TEXT, x + (w - g->width) * 0.5f, y - g->height * 0.5f);
  return w;
}

namespace {
// The height of the chip's text line, on whose middle the key cap is centred.
float chip_line_height(const render::Painter& painter, float s) {
  // Measuring a fixed sample instead of the label puts the caps of a row at one height even when
  // their labels differ in height.
  const render::GalleyRef ag = painter.layout("Ag", sans(s), HINT_LABEL);
  return ag ? ag->height : s;
}
}  // namespace

float hint_chip_bottom(const render::Painter& painter, const std::string& label, float s) {
  // The cap's lower edge is half the line plus half the cap, less the frame's inset. With a line
  // of 16, size 14 and a pixel of 1 that is 8 + 9.1 - 0.5 = 16.6, so a label 16 high, reaching 17,
  // decides the result.
  const float cap_bottom = chip_line_height(painter, s) * 0.5f + KEY_HEIGHT * s * 0.5f - 0.5f * painter.pixel();
  return std::max(cap_bottom, layout_height(painter.layout(label, sans(s), HINT_LABEL)) + painter.pixel());
}

float paint_hint_label(render::Painter& painter, const std::string& key, const std::string& label, float x, float y,
                       float s) {
  const float h = chip_line_height(painter, s);
  // y is the top of the text line here, but paint_key_hint expects the middle, hence the added
  // half line.
  const float cap = paint_key_hint(painter, key, x, y + h * 0.5f, s);
  const render::GalleyRef g = painter.layout(label, sans(s), HINT_LABEL);
  paint_galley(painter, g, HINT_LABEL, x + cap + LABEL_GAP * s, y);
  return cap + LABEL_GAP * s + layout_width(g);
}

float paint_hint_row(render::Painter& painter, const std::vector<HintChip>& chips, float x, float y,
                     float available) {
  std::vector<float> widths;
  widths.reserve(chips.size());
  for (const HintChip& c : chips) widths.push_back(hint_chip_size(painter, c.key, c.label, HINT_SIZE));
  const HintFit fit = fit_hint_row(widths, available);
  float at = x;
  for (std::size_t i = 0; i < fit.count; ++i)
    at += paint_hint_label(painter, chips[i].key, chips[i].label, at, y, HINT_SIZE) + HINT_GAP;
  // By now the running position also includes a gap after the last chip, so the width comes from
  // the fit and not from that position.
  return fit.width;
}

// Uppercases the first character unless the first word contains a dot, which keeps file names as
// written: "velk.dat found" is unchanged, while "choose a folder." becomes "Choose a folder."
// Empty or all-blank text gives an empty string.
std::string help_first_letter(std::string_view text) {
  std::size_t pos = 0, start = std::string_view::npos;
  bool dotted = false;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = base::utf8_next(text, pos);
    if (base::is_white_space(c)) {
      // White space after the first word ends the scan, so dots later in the sentence have no
      // effect; leading white space is passed over.
      if (start != std::string_view::npos) break;
      continue;
    }
    if (start == std::string_view::npos) start = at;
    if (c == U'.') dotted = true;
  }
  if (start == std::string_view::npos) return {};
  std::string out(text);
  if (dotted) return out;
  std::size_t first_end = 0;
  // Used only to advance first_end, which then holds the byte length of the first character.
  base::utf8_next(text, first_end);
  // The first character of the text itself (white space included) is the one
  // replaced; a leading blank therefore stays as it is.
  const icu::UnicodeString first = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(first_end)));
  std::string upper;
  // Uppercasing can lengthen the text ("ß" becomes "SS"), so the result is built separately
  // instead of overwriting bytes. The root locale keeps "i" to "I" whatever the user's language.
  icu::UnicodeString(first).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
  return upper + std::string(text.substr(first_end));
}

namespace {

// A key without a row gives an empty string, which help_first_letter passes on as an empty help
// line.
std::string setting_help(const Launcher& l, std::string_view key, UiLanguage language) {
  for (const SettingsRow& row : l.rows.rows)
    if (row.entry->key == key) {
      const std::string dotted = "entry." + std::string(key) + ".help";
      return std::string(lookup_ui_text(language, dotted, row.entry->help));
    }
  return {};
}

std::string chosen_help(const Launcher& l, const LauncherTarget& t, UiLanguage lang) {
  switch (t.kind) {
    case Kind::Play:
      // Tested before the tabs, so the request to select a folder takes precedence on all of them.
      if (!has_game_data(l)) return std::string(tr(lang, "select_folder_first"));
      if (l.active_tab == 1) return std::string(tr(lang, "help_tab_replays"));
      if (l.active_tab == 2) return std::string(tr(lang, "help_tab_stats"));
      return std::string(tr(lang, "help_play"));
    case Kind::Folder: return setting_help(l, "game_dir", lang);
    case Kind::Row: return setting_help(l, t.key, lang);
    case Kind::Developer: return std::string(tr(lang, "developer_hint"));
    case Kind::Reset: return std::string(tr(lang, "help_reset"));
    case Kind::SavesExport:
    case Kind::SavesImport: return std::string(tr(lang, "saves_hint"));
    case Kind::SavesCfg: return std::string(tr(lang, "saves_port_cfg_hint"));
    case Kind::Action: return std::string(tr(lang, t.key));
    // The sort choice shares the replay list's hint; for other choices the target's key is itself
    // the text id.
    case Kind::Choice: return std::string(tr(lang, t.key == "rp_sort" ? std::string_view("rp_hint") : t.key));
    case Kind::Replay: return std::string(tr(lang, "rp_hint"));
    case Kind::Back: return std::string(tr(lang, "help_error_back"));
    case Kind::Exit: return std::string(tr(lang, "help_error_quit"));
  }
  return {};
}

}  // namespace

std::string target_help_text(const Launcher& l, const LauncherTarget& target, UiLanguage language) {
  return help_first_letter(chosen_help(l, target, language));
}

// Compares and then remembers, so a second call with the same hover answers false. The home screen
// calls it at the end of a frame, after the foot has read remembered_target; the repaint it then
// requests lets the help line catch up.
bool hover_changed(Launcher& l) {
  // Both optionals agreeing on has_value is checked first, so the dereferences below happen only
  // when both hold a target.
  const bool same = l.hovered_target.has_value() == l.remembered_target.has_value() &&
                    (!l.hovered_target || *l.hovered_target == *l.remembered_target);
  l.remembered_target = l.hovered_target;
  return !same;
}

}  // namespace velk
