// The pause page's texts and rows: the quick items with their controls, the
// stage line, notes, help, device line and key hints, gathered into one
// PauseModel for the declarative front end and called piece by piece by the
// immediate-mode one. Pure: each function reads the menu state, the frame's
// context and the language, and returns owned texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "menu_model.hpp"
#include "portmenu/menu_layout.hpp"

namespace velk {

// The stage being played, for the pause page's stage line.
struct StageInfo {
  std::string stage;             // "1" … "6B", "Extra"
  std::uint8_t difficulty = 0;   // 0 easy … 4 extra
  std::uint8_t shot_type = 0;    // 0 … 11
  bool operator==(const StageInfo&) const = default;
};

}  // namespace velk

namespace velk::portmenu {

// The speeds the pause page offers.
inline constexpr SpeedRatio MENU_SPEED_CHOICES[] = {{1, 1}, {3, 4}, {1, 2}};

struct QuickRow {
  std::string label;
  std::string subtitle;
  std::vector<std::string> choices;
  std::string slider_text, slider_note;
  std::int32_t kind = 4;  // 0 choice, 1 slider, 2 page, 3 confirm, 4 action
  std::int32_t selected = -1;
  float position = 0.0f;
};

struct HintPair {
  std::string keys;
  std::string label;
  bool operator==(const HintPair&) const = default;
};

// What the frame hands to the page each time.
struct MenuContext {
  std::vector<std::string> cheats;
  std::optional<std::string> pad_name;
  std::optional<std::string> extra_note;
  std::optional<StageInfo> stage;
  std::optional<SpeedRatio> speed;
  bool touch_controls = false;
  bool slow_motion_used = false;
  bool retry_quit_offered = false;
  std::uint8_t hitbox_mode = 0;
};

struct PauseModel {
  QuickRow resume_row, settings_quick_row;
  std::vector<QuickRow> rows_main, rows_actions, rows_side;
  std::string title, stage_line, quick_heading, help;
  std::vector<std::string> notes;
  std::string device, version, device_line, ask, note, keep, act;
  std::vector<HintPair> hints;
  std::int32_t selected_index = -1;
  std::int32_t confirm_open = 0;
  std::uint8_t confirm_focus = 0;
  bool language_ru = false, keys_input = false, pointer_input = false;
};

// The control of a quick item, as the row shows it.
struct QuickControl {
  std::vector<std::string> choices;  // a choice control
  std::optional<std::int32_t> selected;
  std::optional<RowControl::Slider> slider;  // the volume's slider
};

std::string quick_item_label(UiLanguage lang, QuickItem item);
std::optional<std::string> help_text(const MenuModel& model, UiLanguage lang);
std::optional<QuickControl> quick_item_control(QuickItem item, const MenuContext& ctx, const SettingsStore& store,
                                               UiLanguage lang);
std::optional<QuickRow> quick_item_row(QuickItem item, const MenuContext& ctx, const SettingsStore& store,
                                       UiLanguage lang);
std::string stage_line(UiLanguage lang, const std::optional<StageInfo>& stage, bool with_shot_type);
std::vector<std::string> pause_notes(UiLanguage lang, const MenuContext& ctx);
std::string device_line(UiLanguage lang, const std::optional<std::string>& pad_name, bool touch_input);
// Hint set 0 the pause page, 1 the confirmation, 2 the settings page.
std::vector<HintPair> key_hints(UiLanguage lang, const std::optional<std::string>& pad_name, bool touch_input,
                                std::uint8_t hint_set);
// "1×", or the replay-rate text of ¾, ½, ¼ or the numerator.
std::string format_replay_rate(UiLanguage lang, std::uint32_t num, std::uint32_t den);
// The version as the pause page shows it: cut before a blank, "+" or "-" in its first five characters.
std::string version_text(UiLanguage lang);

// Copies the frame's context into the model (speed choices and speed, the
// layout item, retry and quit, touch input, the wide order, the hitbox mode)
// and puts the focus back on Resume when the focused item is no longer offered.
void keep_quick_selection(MenuModel& model, const MenuContext& ctx, bool wide, bool touch_input);

PauseModel pause_model(const MenuContext& ctx, const MenuModel& model, LayoutMode mode, bool touch_input);

// Rows compare by every shown field; positions exactly, so a NaN never matches.
bool row_equal(const QuickRow& a, const QuickRow& b);

}  // namespace velk::portmenu
