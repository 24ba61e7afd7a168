// What a launcher or port-menu frame asks the App to do.
#pragma once

#include <cstdint>
#include <optional>

namespace velk {

// A game speed as numerator and denominator.
struct SpeedRatio {
  std::uint32_t num = 1, den = 1;
  bool operator==(const SpeedRatio&) const = default;
};

struct UiAction {
  enum Type : std::uint8_t {
    Play = 0,          // launcher
    Exit = 1,          // launcher
    Dismiss = 2,       // launcher showing a start failure
    Resume = 3,        // port menu: close and continue
    Screenshot = 4,    // port menu
    Speed = 5,         // port menu: num:den
    QuitToTitle = 6,   // port menu
    Retry = 7,         // port menu
    SetFullscreen = 8, // flag
    NoAction = 255,
  };
  std::uint8_t type = NoAction;
  std::uint8_t flag = 0;
  std::uint32_t num = 1;
  std::uint32_t den = 1;
  bool operator==(const UiAction&) const = default;
};

// A native gamepad key code (the platform's key code space) as the standard
// pad layout's button index; none for codes that are no pad button.
std::optional<std::uint8_t> pad_button_of_key_code(std::uint32_t native);

}  // namespace velk
