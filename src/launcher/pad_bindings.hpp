// The gamepad group of the Settings tab as a binding section: each action's
// buttons as removable chips, "+" that waits up to ten seconds for a press on
// the pad, the mapping in use, the fixed direction controls, the defaults
// and a hint. The section polls the pad itself while it is drawn.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"

namespace velk {

struct Launcher;
struct LauncherFrame;
struct Entry;
class JoystickWorker;

// A bindable pad button: its code (the poll's bit), setting name and chip label.
struct PadButtonInfo {
  std::uint8_t code;
  std::string_view name;
  std::string_view label;
};

inline constexpr std::array<PadButtonInfo, 17> PAD_BUTTONS{{
    {0, "South", "A"},           {1, "East", "B"},          {2, "West", "X"},
    {3, "North", "Y"},           {4, "LeftTrigger", "LB"},  {5, "RightTrigger", "RB"},
    {6, "LeftTrigger2", "LT"},   {7, "RightTrigger2", "RT"}, {9, "Start", "Start"},
    {10, "LeftThumb", "L3"},     {11, "RightThumb", "R3"},  {16, "LeftZ", "LT axis"},
    {17, "RightZ", "RT axis"},   {18, "RightStickUp", "RS \u2191"}, {19, "RightStickDown", "RS \u2193"},
    {20, "RightStickLeft", "RS \u2190"}, {21, "RightStickRight", "RS \u2192"},
}};

struct PadDefault {
  std::string_view key;
  std::string_view text;
};
inline constexpr std::array<PadDefault, 8> PAD_DEFAULTS{{
    {"pad_shot", "South"}, {"pad_bomb", "East"}, {"pad_focus", "West"}, {"pad_pause", "LeftTrigger"},
    {"pad_skip", "North"}, {"pad_enter", "none"}, {"pad_quit", "none"}, {"pad_retry", "none"},
}};

// How long a pad capture waits for a press.
inline constexpr std::chrono::seconds PAD_CAPTURE_WAIT{10};

// The launcher's pad: the held buttons (bit n = code n) and the connected pad's name.
class LauncherPad {
 public:
  virtual ~LauncherPad() = default;
  virtual std::uint32_t poll_buttons() = 0;
  virtual std::optional<std::string> pad_name() = 0;
};

// The name of the first connected pad: its mapping's name when the pad
// library has a mapping of its own for it, else the name the system
// reports; without a connected pad the first name the worker keeps; else none.
std::optional<std::string> connected_pad_name(const JoystickWorker& worker);

// The launcher's pad over a JoystickWorker.
class JoystickPad final : public LauncherPad {
 public:
  explicit JoystickPad(JoystickWorker& worker) : worker_(worker) {}
  std::uint32_t poll_buttons() override;
  std::optional<std::string> pad_name() override;

 private:
  JoystickWorker& worker_;
};

// The codes of a pad setting's text (a text that does not parse gives none).
std::vector<std::uint8_t> pad_codes(std::string_view text);
// The setting names of the bindable codes joined by ","; "none" for an empty list.
std::string pad_buttons_text(std::span<const std::uint8_t> codes);
// The lowest bindable code among the bits; none when there is none.
std::optional<std::uint8_t> lowest_bindable(std::uint32_t bits);

// The seconds the prompt shows: 10, 9, … 1 over the ten seconds, 1 after.
std::uint32_t pad_countdown(std::chrono::steady_clock::duration elapsed);

// The label of a pad row: the keyboard entry's label of the same action when there is one.
std::string pad_row_label(UiLanguage language, const Entry& entry);

// Ends a waiting pad capture (Cancel, Escape in the App, the Defaults button).
void cancel_pad_capture(Launcher& launcher);

// Whether all eight rows hold their default buttons (the game's own pad
// configuration maps the pad then).
bool pad_rows_at_defaults(const Launcher& launcher);

// The section's body, polled with the launcher's pad at the clock's time.
void gamepad_section(Launcher& launcher, LauncherFrame& frame, std::span<const std::size_t> rows,
                     UiLanguage language);

}  // namespace velk
