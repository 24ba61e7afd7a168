// The open menu's key table.
#include "portmenu/menu_keys.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace velk::portmenu {

namespace {

using Kind = MenuKeyEffect::Kind;

// SDL scancodes.
namespace sc {
// Scancodes stand for key positions, so Q, E, Z and X keep their place on the keyboard whatever
// letters the active layout prints there.
inline constexpr std::uint16_t E = 8, Q = 20, X = 27, Z = 29, ENTER = 40, ESCAPE = 41, BACKSPACE = 42, TAB = 43,
                               SPACE = 44, F1 = 58, F12 = 69, PAGE_UP = 75, PAGE_DOWN = 78, RIGHT = 79, LEFT = 80,
                               DOWN = 81, UP = 82, KP_ENTER = 88, AC_BACK = 270;
}

constexpr MenuKeyEffect queue(MenuKey k) { return {Kind::Queue, k}; }
// The key is only a filler for kinds other than Queue. It is a fixed value because the defaulted
// comparison of MenuKeyEffect looks at both fields.
constexpr MenuKeyEffect just(Kind k) { return {k, MenuKey::Up}; }

// A held Select would otherwise keep activating: on the settings page's reset row the first press
// arms the reset and the next one carries it out.
bool repeats(MenuKey k) { return k != MenuKey::Select && k != MenuKey::Back; }

bool is_back_key(const KeyEvent& k) {
  return k.scancode == sc::ESCAPE || k.scancode == sc::AC_BACK || k.named == NamedKey::BrowserBack ||
         k.named == NamedKey::GoBack;
}

}  // namespace

MenuKeyEffect menu_key_effect(const KeyEvent& k, bool shift, bool editor_open) {
  if (!k.pressed) return {};
  // This stands before the editor check because these are the keys that still work in the editor.
  // There F1 steps back like Escape; without the editor it closes the whole menu.
  if (is_back_key(k) || k.scancode == sc::F1) {
    if (k.repeat) return {};
    if (editor_open || k.scancode != sc::F1) return just(Kind::Back);
    return just(Kind::Close);
  }
  if (editor_open) return {};
  // F12 returns before the shared repeat test at the end, so it tests the repeat itself.
  if (k.scancode == sc::F12) return k.repeat ? MenuKeyEffect{} : just(Kind::Screenshot);
  std::optional<MenuKey> key;
  switch (k.scancode) {
    case sc::UP: key = MenuKey::Up; break;
    case sc::DOWN: key = MenuKey::Down; break;
    case sc::LEFT: key = MenuKey::Left; break;
    case sc::RIGHT: key = MenuKey::Right; break;
    case sc::TAB: key = shift ? MenuKey::Up : MenuKey::Down; break;
    case sc::Q:
    case sc::PAGE_UP: key = MenuKey::PrevTab; break;
    case sc::E:
    case sc::PAGE_DOWN: key = MenuKey::NextTab; break;
    case sc::Z:
    case sc::ENTER:
    case sc::SPACE:
    case sc::KP_ENTER: key = MenuKey::Select; break;
    case sc::X:
    case sc::BACKSPACE: key = MenuKey::Back; break;
    default: return {};
  }
  // The default case has already returned, so the key is set here.
  if (k.repeat && !repeats(*key)) return {};
  return queue(*key);
}

MenuKeyEffect menu_button_effect(std::uint8_t button, bool repeat, bool editor_open, bool as_key_event) {
  if (button == 8) {
    if (repeat) return {};
    // With the editor open, only a press that came as a key event steps back; the same button from
    // the gamepad library is dropped.
    if (editor_open) return as_key_event ? just(Kind::Back) : MenuKeyEffect{};
    return just(Kind::Close);
  }
  if (editor_open) return {};
  std::optional<MenuKey> key;
  switch (button) {
    case 12: key = MenuKey::Up; break;
    case 13: key = MenuKey::Down; break;
    case 14: key = MenuKey::Left; break;
    case 15: key = MenuKey::Right; break;
    case 4: key = MenuKey::PrevTab; break;
    case 5: key = MenuKey::NextTab; break;
    case 0: key = MenuKey::Select; break;
    case 1: key = MenuKey::Back; break;
    default: return {};
  }
  if (repeat && !repeats(*key)) return {};
  return queue(*key);
}

std::string physical_key_name(const KeyEvent& k) {
  // The named back keys are tested before the scancode, so their name wins whatever scancode the
  // event carries.
  if (k.named == NamedKey::BrowserBack || k.scancode == sc::AC_BACK) return "Browser Back";
  if (k.named == NamedKey::GoBack) return "Go Back";
  switch (k.scancode) {
    case sc::ESCAPE: return "Escape";
    case sc::F1: return "F1";
    case sc::F12: return "F12";
    default: return fmt::format("scancode {}", k.scancode);
  }
}

}  // namespace velk::portmenu
