// The keyboard group of the Settings tab as a binding section: each action's
// keys as removable chips, "+" to capture the next key press, a warning for
// keys shared between actions, two presets and a hint.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "settings/bindings.hpp"

namespace velk {

struct Launcher;
struct LauncherFrame;
struct SettingsRow;

// One keyboard action: its setting, the texts of the two presets and its input bit.
struct KeyPreset {
  std::string_view key;
  std::string_view original;  // equals the setting's default
  std::string_view wasd;
  std::uint16_t bit;
};

inline constexpr std::array<KeyPreset, 12> KEY_PRESETS{{
    {"key_up", "ArrowUp,Numpad8", "KeyW,ArrowUp,Numpad8", 0x10},
    {"key_down", "ArrowDown,Numpad2", "KeyS,ArrowDown,Numpad2", 0x20},
    {"key_left", "ArrowLeft,Numpad4", "KeyA,ArrowLeft,Numpad4", 0x40},
    {"key_right", "ArrowRight,Numpad6", "KeyD,ArrowRight,Numpad6", 0x80},
    {"key_shot", "KeyZ", "KeyJ,KeyZ", 0x1},
    {"key_bomb", "KeyX", "KeyK,KeyX", 0x2},
    {"key_focus", "ShiftLeft,ShiftRight", "KeyL,ShiftLeft,ShiftRight", 0x4},
    {"key_pause", "Escape", "Escape", 0x8},
    {"key_skip", "ControlLeft,ControlRight", "ControlLeft,ControlRight", 0x100},
    {"key_enter", "Enter", "Enter", 0x1000},
    {"key_quit", "KeyQ", "KeyQ", 0x200},
    {"key_retry", "KeyR", "KeyR", 0x4000},
}};

// The chip label of a key's W3C name: KeyA → A, Digit5 → 5, ArrowUp → Up,
// Numpad8 → Num8, Escape → Esc, ShiftLeft → LShift, Tab and Space as they are.
std::string key_short_name(std::string_view name);

// For each row, the translated labels of the other rows sharing a code with
// it, joined by ", " (empty when none). Lists that did not parse are empty.
std::vector<std::string> binding_conflicts(std::span<const std::vector<std::uint8_t>> lists,
                                           std::span<const std::string> labels);

// Writes one preset column (0 original, 1 WASD) into the twelve key rows and ends a key capture.
void apply_key_preset(Launcher& launcher, int column);

// The section's body: the grid of the key rows, the presets and the hint.
void keyboard_section(Launcher& launcher, LauncherFrame& frame, std::span<const std::size_t> rows,
                      UiLanguage language);

}  // namespace velk
