// The setters of the settings table: each turns a trimmed text into one field
// of `Settings` or returns the message the user sees. Shared shapes are
// templates over the field; the rest are written out in settings_setters.cpp.
#pragma once

#include <string_view>

#include "settings.hpp"

namespace velk::setters {

// Gives the setters one function shape, SetResult(Settings&, string_view), by taking the target
// field as a template argument, so an instantiation carries no state of its own. The parsing
// templates run their parser first and write only after it succeeds, so a refused text leaves the
// field as it was and the parser's error moves into fail. Key and pad lists sit one level down, in
// s.keys and s.pads. The plain declarations at the end keep the same shape.
template <bool Settings::*F>
SetResult set_bool(Settings& s, std::string_view text) {
  auto v = parse_bool_setting(text);
  if (!v) return fail(std::move(v.error()));
  s.*F = *v;
  return {};
}

// Any text, stored as received.
template <std::optional<std::string> Settings::*F>
SetResult set_text(Settings& s, std::string_view text) {
  // The copy is needed because the view does not own its characters. An empty text still fills the
  // optional, with an empty string rather than nullopt.
  s.*F = std::string(text);
  return {};
}

// T comes first because the type of F depends on it; it also picks the integer type the parser
// reads.
template <class T, T Settings::*F>
SetResult set_number(Settings& s, std::string_view text) {
  auto v = parse_setting_int<T>(text);
  if (!v) return fail(std::move(v.error()));
  s.*F = *v;
  return {};
}

// A pointer to an optional<T> member does not convert to a pointer to a T member, so these fields
// cannot use set_number. No text resets the optional to nullopt.
template <class T, std::optional<T> Settings::*F>
SetResult set_optional(Settings& s, std::string_view text) {
  auto v = parse_setting_int<T>(text);
  if (!v) return fail(std::move(v.error()));
  s.*F = *v;
  return {};
}

// Percent texts are stored as fractions.
template <float Settings::*F>
SetResult set_percent(Settings& s, std::string_view text) {
  auto v = parse_setting_int<std::uint32_t>(text);
  if (!v) return fail(std::move(v.error()));
  // 75 is stored as 0.75 and 150 as 1.5; no upper bound is applied here.
  s.*F = static_cast<float>(*v) / 100.0f;
  return {};
}

template <KeyList KeyMap::*F>
SetResult set_keys(Settings& s, std::string_view text) {
  auto v = parse_key_list(text);
  if (!v) return fail(std::move(v.error()));
  // The parsed list replaces the old one and is not appended to it.
  s.keys.*F = std::move(*v);
  return {};
}

template <PadList PadMap::*F>
SetResult set_pads(Settings& s, std::string_view text) {
  auto v = parse_pad_buttons(text);
  if (!v) return fail(std::move(v.error()));
  s.pads.*F = std::move(*v);
  return {};
}

SetResult set_slot_test(Settings& s, std::string_view text);
SetResult set_pack(Settings& s, std::string_view text);
SetResult set_language(Settings& s, std::string_view text);
SetResult set_game_text(Settings& s, std::string_view text);
SetResult set_scale(Settings& s, std::string_view text);
SetResult set_audio_buffer(Settings& s, std::string_view text);
SetResult set_scale_filter(Settings& s, std::string_view text);
SetResult set_render_scale(Settings& s, std::string_view text);
SetResult set_color_filter(Settings& s, std::string_view text);
SetResult set_hitboxes(Settings& s, std::string_view text);
SetResult set_screenshot_size(Settings& s, std::string_view text);
SetResult set_input_display(Settings& s, std::string_view text);
SetResult set_touch(Settings& s, std::string_view text);
SetResult set_touch_move(Settings& s, std::string_view text);
SetResult set_touch_side(Settings& s, std::string_view text);
SetResult set_touch_focus(Settings& s, std::string_view text);
SetResult set_touch_layout(Settings& s, std::string_view text);
SetResult set_power(Settings& s, std::string_view text);
SetResult set_bomb(Settings& s, std::string_view text);
SetResult set_stage(Settings& s, std::string_view text);
SetResult set_player(Settings& s, std::string_view text);
SetResult set_rank(Settings& s, std::string_view text);
SetResult set_ending(Settings& s, std::string_view text);
SetResult set_replay_rate(Settings& s, std::string_view text);
SetResult set_anm_int(Settings& s, std::string_view text);
SetResult set_anm_pos(Settings& s, std::string_view text);
SetResult set_result_shots(Settings& s, std::string_view text);
SetResult set_clrd(Settings& s, std::string_view text);
SetResult set_screen_fx(Settings& s, std::string_view text);
SetResult set_shot_size(Settings& s, std::string_view text);
SetResult set_session_dump(Settings& s, std::string_view text);

}  // namespace velk::setters
