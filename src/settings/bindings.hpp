// Key and pad bindings: each game input (up, shot, pause ...) is bound to a
// short list of physical keys or gamepad buttons, written in the settings as
// a comma-separated list of names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velk/base/expected.hpp"

namespace velk {

// A key code is the window layer's scancode of the key position (the USB HID
// usage, which is what SDL's scancodes are); every bindable key fits a byte.
using KeyCode = std::uint8_t;
// At most MAX_BOUND distinct codes, in the order given.
using KeyList = std::vector<KeyCode>;

inline constexpr std::size_t MAX_BOUND = 4;

struct KeyName {
  std::string_view name;  // the W3C UI Events `code` value, "KeyZ"
  KeyCode code = 0;
};

// The 83 bindable key positions, in the order the parser searches them.
extern const std::array<KeyName, 83> KEY_NAMES;

// The twelve inputs of the keyboard settings key_up .. key_retry.
struct KeyMap {
  KeyList up, down, left, right, shot, bomb, focus, pause, skip, enter, quit, retry;
};

// "none" or the empty text: no keys; otherwise names split at ','. Messages:
// "{}: not a bindable key name (KeyZ, ArrowUp, ShiftLeft…)", "{} is listed
// twice", "at most 4 keys".
Expected<KeyList, std::string> parse_key_list(std::string_view text);
// The map of the twelve default texts; a failure is a broken invariant.
KeyMap default_key_map();

// Gamepad buttons, in the order of their names below.
enum class PadButton : std::uint8_t {
  South, East, West, North, LeftTrigger, RightTrigger, LeftTrigger2, RightTrigger2, Start,
  LeftThumb, RightThumb, LeftZ, RightZ, RightStickUp, RightStickDown, RightStickLeft, RightStickRight,
};
extern const std::array<std::string_view, 17> PAD_BUTTON_NAMES;

using PadList = std::vector<PadButton>;

// The eight inputs of the pad settings pad_shot .. pad_retry.
struct PadMap {
  PadList shot, bomb, focus, pause, skip, enter, quit, retry;
};

// Same shape as a key list, with button names (exact letter case). Messages:
// "{}: not a bindable pad button (South, East, LeftTrigger2, RightZ…)",
// "{} is listed twice", "at most 4 buttons".
Expected<PadList, std::string> parse_pad_buttons(std::string_view text);
PadMap default_pad_map();

}  // namespace velk
