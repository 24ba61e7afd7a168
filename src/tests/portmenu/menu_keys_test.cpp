/*
 * Compares the menu's key and pad mapping with tables of expected effects. Both mapping functions
 * receive the editor state and modifiers as arguments, so each case is a single call that depends
 * on no earlier one. An effect either queues a menu key for navigation or names a direct act such
 * as Back, Close or Screenshot, and a default-constructed effect means the input is ignored.
 */
#include "portmenu/menu_keys.hpp"

#include <gtest/gtest.h>

namespace velk::portmenu {
namespace {

using Kind = MenuKeyEffect::Kind;

// Builds a key-down event. The scancode decides for ordinary keys; the browser back rows pass
// scancode 0 and are recognised by their named key alone.
KeyEvent press(std::uint16_t sc, bool repeat = false, NamedKey named = NamedKey::Unnamed) {
  return KeyEvent{sc, true, repeat, named};
}
MenuKeyEffect q(MenuKey k) { return {Kind::Queue, k}; }
// A direct act queues no key, so Up merely fills the field to make the whole effect comparable.
MenuKeyEffect act(Kind k) { return {k, MenuKey::Up}; }

// Held keys split in two groups: movement and tab switching go on repeating, while selecting,
// going back and closing act on the first press only, so that holding a key cannot run through
// several pages or confirm twice.
TEST(MenuKeys, KeyboardTableWithRepeatsAndTheEditor) {
  struct Case {
    KeyEvent key;
    bool shift, editor;
    MenuKeyEffect want;
  } cases[] = {
      {press(82), false, false, q(MenuKey::Up)},
      {press(81, true), false, false, q(MenuKey::Down)},  // held arrows repeat
      {press(43), false, false, q(MenuKey::Down)},
      {press(43), true, false, q(MenuKey::Up)},  // Shift+Tab
      {press(43, true), true, false, q(MenuKey::Up)},
      {press(20), false, false, q(MenuKey::PrevTab)},
      {press(75, true), false, false, q(MenuKey::PrevTab)},
      {press(8), false, false, q(MenuKey::NextTab)},
      {press(78), false, false, q(MenuKey::NextTab)},
      {press(29), false, false, q(MenuKey::Select)},
      {press(29, true), false, false, {}},  // held Z selects once
      {press(40, true), false, false, {}},
      {press(44), false, false, q(MenuKey::Select)},
      {press(88), false, false, q(MenuKey::Select)},
      {press(27), false, false, q(MenuKey::Back)},
      {press(42, true), false, false, {}},
      {press(41), false, false, act(Kind::Back)},
      {press(41, true), false, false, {}},
      {press(0, false, NamedKey::BrowserBack), false, false, act(Kind::Back)},
      {press(0, false, NamedKey::GoBack), false, false, act(Kind::Back)},
      {press(58), false, false, act(Kind::Close)},
      {press(58, true), false, false, {}},
      {press(69), false, false, act(Kind::Screenshot)},
      {press(4), false, false, {}},  // A: the toolkit's
      {KeyEvent{82, false, false, NamedKey::Unnamed}, false, false, {}},  // releases do nothing
      // The editor takes the keys; only the back keys act, and F1 only steps back.
      {press(82), false, true, {}},
      {press(29), false, true, {}},
      {press(41), false, true, act(Kind::Back)},
      {press(58), false, true, act(Kind::Back)},
  };
  for (const Case& c : cases) {
    // The rows have no names, so a failure is identified by the inputs printed here.
    SCOPED_TRACE(::testing::Message() << "scancode " << c.key.scancode << " repeat " << c.key.repeat << " shift "
                                    << c.shift << " editor " << c.editor);
    EXPECT_EQ(menu_key_effect(c.key, c.shift, c.editor), c.want);
  }
}

// The third argument marks the editor as open. Without it button 8 closes the menu.
TEST(MenuKeys, PadButtons) {
  EXPECT_EQ(menu_button_effect(12, true, false, false), q(MenuKey::Up));
  EXPECT_EQ(menu_button_effect(15, false, false, false), q(MenuKey::Right));
  EXPECT_EQ(menu_button_effect(4, false, false, false), q(MenuKey::PrevTab));
  EXPECT_EQ(menu_button_effect(5, true, false, false), q(MenuKey::NextTab));
  EXPECT_EQ(menu_button_effect(0, false, false, false), q(MenuKey::Select));
  // Select is withheld in this combination, whereas the direction and shoulder buttons above still
  // act with the second argument set.
  EXPECT_EQ(menu_button_effect(0, true, false, true), MenuKeyEffect{});
  EXPECT_EQ(menu_button_effect(1, false, false, false), q(MenuKey::Back));
  EXPECT_EQ(menu_button_effect(8, false, false, false), act(Kind::Close));
  // With the editor open, button 8 steps back instead of closing, and only when the last argument
  // is true; the next line shows the same press ignored without it.
  EXPECT_EQ(menu_button_effect(8, false, true, true), act(Kind::Back));
  EXPECT_EQ(menu_button_effect(8, false, true, false), MenuKeyEffect{});
  EXPECT_EQ(menu_button_effect(12, false, true, false), MenuKeyEffect{});
  EXPECT_EQ(menu_button_effect(9, false, false, false), MenuKeyEffect{});

}

}  // namespace
}  // namespace velk::portmenu
