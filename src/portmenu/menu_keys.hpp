// The keys and buttons of the open port menu: which press becomes a
// navigation key in the menu's queue, which takes the back step, which closes
// the menu and which takes a screenshot. The menu never captures keys for
// bindings; everything else goes to the toolkit's input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/window_system.hpp"

namespace velk::portmenu {

// The navigation keys of the menu's queue.
enum class MenuKey : std::uint8_t { Up = 0, Down = 1, Left = 2, Right = 3, Select = 4, Back = 5, PrevTab = 6, NextTab = 7 };

struct MenuKeyEffect {
  enum class Kind : std::uint8_t { Nothing, Queue, Back, Close, Screenshot };
  Kind kind = Kind::Nothing;
  MenuKey key = MenuKey::Up;  // Queue
  bool operator==(const MenuKeyEffect&) const = default;
};

// A key press while the menu is open. Releases do nothing; held arrows, Tab
// and the tab keys repeat, the others act once per press. While the touch
// layout editor is open nothing is queued and only the back keys act.
MenuKeyEffect menu_key_effect(const KeyEvent& key, bool shift, bool editor_open);

// A gamepad button (standard numbering, 0 A … 15 pad right) while the menu is
// open. `as_key_event`: it came as a key event of the window system (where
// button 8 steps back out of the editor); from the gamepad library button 8
// does nothing while the editor is open.
MenuKeyEffect menu_button_effect(std::uint8_t button, bool repeat, bool editor_open, bool as_key_event);

// The physical key's name for the log ("F1", "Escape", "Browser Back").
std::string physical_key_name(const KeyEvent& key);

}  // namespace velk::portmenu
