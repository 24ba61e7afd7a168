// The option screen (mode 2) and the key-configuration screen (mode 3) of
// the title menu. Both edit the World's configuration record directly; the
// key screen works on `key_copy` and writes it back when it is left.
#include <algorithm>
#include <bit>

#include "menu_internal.hpp"

namespace velk::core {
using namespace menu_detail;
namespace {

// Runs the option screen and the key screen, one call per frame from the menu's mode_step.
// options_step changes the configuration in place and redraws its rows from it, while keys_step
// edits key_copy, which leave_keys writes back on the way to the options. Leaving the options
// returns to the title and, if colour depth or window mode differ from the copy taken on entry,
// sets options_changed, on which update asks for a reset. Both screens also leave by themselves
// after a long time without input.
constexpr std::int32_t OPTION_ROWS = 10;
constexpr std::int32_t KEY_ROWS = 12;
// Compared with `>`, so a screen closes when its idle count reaches 3600.
constexpr std::uint32_t IDLE_LEAVE_FRAMES = 3599;

// The configuration slot each button row of the key screen edits.
constexpr std::array<std::size_t, 9> KEY_ROW_SLOT = {0, 1, 2, 8, 3, 4, 5, 6, 7};
// Indexed by configuration slot, not by screen row: row 3 edits slot 8, whose default is button 3.
// The value -1 means no button.
constexpr std::array<std::int16_t, 9> DEFAULT_KEYS = {0, 1, 2, 4, -1, -1, -1, -1, 3};

// A row with a fixed set of choices: the config byte and the first value VM.
struct ChoiceRow {
  std::int32_t row;
  // A pointer to member lets one routine read and write the byte of whichever row is current.
  std::uint8_t formats::GameConfig::*value;
  std::size_t first_vm;
  // The value VMs are consecutive, so a row uses first_vm up to first_vm + choices - 1. The lives
  // row takes 20 to 26, and the next row starts at 27.
  std::int32_t choices;
};
constexpr std::array<ChoiceRow, 5> CHOICE_ROWS = {{
    {0, &formats::GameConfig::starting_lives, 20, 7},
    {1, &formats::GameConfig::colour_depth, 27, 2},
    {2, &formats::GameConfig::music_mode, 29, 3},
    {5, &formats::GameConfig::window_mode, 40, 2},
    {6, &formats::GameConfig::slow_mode, 42, 2},
}};

// Null for the volume rows 3 and 4 and the action rows 7 to 9, which the caller must handle.
const ChoiceRow* choice_row(std::int32_t row) {
  for (const ChoiceRow& r : CHOICE_ROWS) {
    if (r.row == row) return &r;
  }
  return nullptr;
}

// Starting lives offered: more as the player has played more games.
std::int32_t lives_offered(const World& w) {
  if (w.options.unlock) return 7;
  const std::int32_t plays = w.state.globals.score.play_status.counters[6][0];
  // With 29 plays there are five choices, from 30 six and from 60 seven.
  return plays < 30 ? 5 : plays < 60 ? 6 : 7;
}

// Only the lives row depends on progress; step_choice wraps within this number and show_options
// hides the values beyond it.
std::int32_t choices_of(const World& w, const ChoiceRow& r) { return r.row == 0 ? lives_offered(w) : r.choices; }

void set_visible(AnmVm& vm, bool on, std::uint32_t bit) {
  if (on) vm.flags |= bit;
  else vm.flags &= ~bit;
}

void show_sprite(MainMenu& m, std::size_t entry, std::int32_t offset) {
  // The offset counts from the sprite saved at registration, not from the current one, so calling
  // this each frame doesn't drift.
  if (entry >= m.entries.size() || m.entry_sprites[entry] < 0) return;
  m.entries[entry].sprite = static_cast<std::uint16_t>(m.entry_sprites[entry] + offset);
}

// Hundreds, tens, units and the trailing VM of a volume row.
void show_volume(MainMenu& m, std::size_t first, std::uint8_t volume, bool lit) {
  // Digit sprites come in lit and dim pairs, so digit d starts at 2 * d and dim adds 1. An unlit
  // 75 uses offset 15 for the tens and 11 for the units, with the hundreds hidden.
  const std::int32_t dim = lit ? 0 : 1;
  const std::int32_t v = std::min<std::int32_t>(volume, 100);
  show_sprite(m, first, dim);
  show_sprite(m, first + 1, dim + 2 * ((v / 10) % 10));
  show_sprite(m, first + 2, dim + 2 * (v % 10));
  show_sprite(m, first + 3, dim);
  if (first + 3 >= m.entries.size()) return;
  // Leading zeros are hidden: the hundreds show only at 100 and the tens from 10 up, while the
  // units always show.
  set_visible(m.entries[first], v >= 100, anm_flag::VISIBLE);
  set_visible(m.entries[first + 1], v >= 10, anm_flag::VISIBLE);
  set_visible(m.entries[first + 2], true, anm_flag::VISIBLE);
  set_visible(m.entries[first + 3], true, anm_flag::VISIBLE);
}

void show_options(MainMenu& m, const World& w) {
  const formats::GameConfig& c = w.state.globals.config;
  for (std::int32_t row = 0; row < OPTION_ROWS; ++row) m.light_entry(static_cast<std::size_t>(10 + row), row == m.cursor);
  for (const ChoiceRow& r : CHOICE_ROWS) {
    const std::int32_t offered = choices_of(w, r);
    // Runs over the full set rather than the offered part, so values not offered are switched off.
    for (std::int32_t v = 0; v < r.choices; ++v) {
      const std::size_t vm = r.first_vm + static_cast<std::size_t>(v);
      m.light_entry(vm, v == c.*r.value);
      if (vm < m.entries.size()) set_visible(m.entries[vm], v < offered, anm_flag::VISIBLE);
    }
  }
  show_volume(m, 32, c.bgm_volume, m.cursor == 3);
  show_volume(m, 36, c.se_volume, m.cursor == 4);
}

// Left and Right on a volume row: steps of 5 on a fresh press, steps of 1
// while the input has been held for half a second.
bool step_volume(World& w, std::uint8_t& value) {
  const std::int32_t before = value;
  std::int32_t v = before;
  if (fresh(w, KEY_LEFT)) v -= 5;
  else if (fresh(w, KEY_RIGHT)) v += 5;
  else if (w.state.input_hold_frames >= 30 && (w.state.input & KEY_LEFT) != 0) v -= 1;
  else if (w.state.input_hold_frames >= 30 && (w.state.input & KEY_RIGHT) != 0) v += 1;
  // At either end the clamp leaves the value unchanged and the function returns false, so the
  // caller skips the sound update. From 3, a fresh Left gives 0, not -2.
  v = std::clamp(v, 0, 100);
  value = static_cast<std::uint8_t>(v);
  return v != before;
}

void step_choice(MainMenu& m, World& w, const ChoiceRow& r) {
  auto& g = w.state.globals;
  Sound& sound = w.state.sound;
  std::int32_t dir = 0;
  if (pulsed(w, KEY_LEFT)) dir = -1;
  else if (pulsed(w, KEY_RIGHT)) dir = 1;
  if (dir == 0) return;
  const std::int32_t n = choices_of(w, r);
  std::uint8_t& value = g.config.*r.value;
  const std::int32_t before = value;
  // Wraps within the offered choices: with five lives choices, Left from 0 gives 4.
  const std::int32_t after = ((before + dir) % n + n) % n;
  if (after == before) return;
  value = static_cast<std::uint8_t>(after);
  play_se(w.state.se_queue, SE_SAMPLE, 0);
  if (r.row != 2) {
    sound.set_music_options(g.config.music_mode, g.config.bgm_volume);
    return;
  }
  // A new music mode needs the tune restarted. The options are set before the slot is loaded, so
  // loading and playing happen under the new mode.
  sound.stop_bgm();
  if (dir < 0 && before == MUSIC_MIDI) sound.midi_reset();
  sound.set_music_options(g.config.music_mode, g.config.bgm_volume);
  sound.load_bgm_slot(8, "bgm/velk_01.mid");
  sound.play_bgm_slot(8);
  if (after != MUSIC_OFF && (g.flags & (FLAG_DEMO | FLAG_REPLAY)) == 0) g.score.play_status.flags[0] = 1;
  (void)m;
}

void reset_options(World& w) {
  formats::GameConfig& c = w.state.globals.config;
  // Volumes, colour depth, window mode and buttons keep their values. As the two display settings
  // are untouched, a reset by itself doesn't lead to the menu being rebuilt.
  c.starting_lives = 2;
  c.option_29 = 3;
  c.music_mode = MUSIC_STREAMED;
  c.sound_effects = 1;
  c.slow_mode = 0;
  w.state.sound.set_music_options(MUSIC_STREAMED, c.bgm_volume);
}

void leave_keys(MainMenu& m, World& w) {
  play_se(w.state.se_queue, SE_CANCEL, 0);
  auto& slots = w.state.globals.config.button_slots;
  // An unassigned -1 becomes 0xFFFF in the record. This also puts back slots 4 and 5, which
  // keys_step blanked on entry.
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<std::uint16_t>(m.key_copy[i]);
  switch_mode(m, MENU_OPTIONS);
  // Row 8 of the option screen is the one that opened the key screen.
  m.cursor = 8;
}

void show_keys(MainMenu& m, const World& w) {
  for (std::size_t r = 0; r < KEY_ROW_SLOT.size(); ++r) {
    const std::int32_t button = m.key_copy[KEY_ROW_SLOT[r]];
    // Each button row has two digit VMs, so row 3 uses entries 63 and 64. An unassigned button
    // hides both.
    const std::size_t tens = 57 + 2 * r;
    if (tens + 1 >= m.entries.size()) break;
    const bool shown = button >= 0;
    set_visible(m.entries[tens], shown, anm_flag::ENABLED);
    set_visible(m.entries[tens + 1], shown, anm_flag::ENABLED);
    if (!shown) continue;
    show_sprite(m, tens, 2 * ((button / 10) % 10));
    show_sprite(m, tens + 1, 2 * (button % 10));
  }
  const bool held_slow = w.state.globals.config.pad_hold != 0;
  m.light_entry(75, !held_slow);
  m.light_entry(76, held_slow);
}

}  // namespace

void MainMenu::leave_options(World& w) {
  play_se(w.state.se_queue, SE_CANCEL, 0);
  switch_mode(*this, MENU_TITLE);
  // Row 7 of the title is the options entry.
  cursor = 7;
  const formats::GameConfig& c = w.state.globals.config;
  // Offsets 30 and 34 of the saved record: colour depth and window mode.
  if (c.colour_depth != config_copy[30] || c.window_mode != config_copy[34]) options_changed = true;
}

void MainMenu::light_key_rows() {
  // The twelve rows are entries 45 to 56, directly before the digit VMs.
  for (std::int32_t row = 0; row < KEY_ROWS; ++row) light_entry(static_cast<std::size_t>(45 + row), row == cursor);
}

namespace menu_detail {

void options_step(MainMenu& m, World& w) {
  auto& g = w.state.globals;
  if (m.mode_frames == 0) {
    m.interrupt_entries(3);
    m.idle_frames = 0;
    for (std::uint8_t line = 0; line < OPTION_ROWS; ++line) m.render_help_text(w, line, output::TextRef::make(1, line));
  }
  show_options(m, w);
  if (m.pending) return;
  m.idle_frames += 1;

  std::int32_t c = m.cursor;
  if (pulsed(w, KEY_UP)) c = (c + OPTION_ROWS - 1) % OPTION_ROWS;
  else if (pulsed(w, KEY_DOWN)) c = (c + 1) % OPTION_ROWS;
  if (c != m.cursor) {
    m.cursor = c;
    play_se(w.state.se_queue, SE_SELECT, 0);
  }
  follow_help_line(m);
  // Repeats the sample effect every 50 frames while a volume row is selected, so the level can be
  // heard.
  if (m.mode_frames % 50 == 0 && (m.cursor == 3 || m.cursor == 4)) play_se(w.state.se_queue, SE_SAMPLE, 0);
  if (m.mode_frames < 4) return;

  if (m.cursor == 3 || m.cursor == 4) {
    // The chosen byte is passed by reference and changed in place; the sound options are applied
    // again only if it moved.
    if (step_volume(w, m.cursor == 3 ? g.config.bgm_volume : g.config.se_volume)) {
      w.state.sound.set_music_options(g.config.music_mode, g.config.bgm_volume);
    }
  } else if (const ChoiceRow* r = choice_row(m.cursor)) {
    step_choice(m, w, *r);
  }

  if (w.state.input != 0) m.idle_frames = 0;
  if (fresh(w, KEY_CONFIRM)) {
    switch (m.cursor) {
      case 7:
        play_se(w.state.se_queue, SE_OK, 0);
        reset_options(w);
        break;
      case 8:
        // The key screen shares `cursor`, so it is set to the top row before the switch.
        m.cursor = 0;
        play_se(w.state.se_queue, SE_OK, 0);
        switch_mode(m, MENU_KEYS);
        return;
      case 9: m.leave_options(w); return;
      default: break;
    }
  } else if (fresh(w, KEY_CANCEL)) {
    // The first cancel only moves to row 9; a second one there leaves the screen.
    if (m.cursor == 9) {
      m.leave_options(w);
      return;
    }
    play_se(w.state.se_queue, SE_CANCEL, 0);
    m.cursor = 9;
  }
  if (w.state.input == 0 && m.idle_frames > IDLE_LEAVE_FRAMES) m.leave_options(w);
}

void keys_step(MainMenu& m, World& w) {
  auto& g = w.state.globals;
  if (m.mode_frames == 0) {
    m.interrupt_entries(4);
    m.light_key_rows();
    for (std::uint8_t line = 0; line < KEY_ROWS; ++line) m.render_help_text(w, line, output::TextRef::make(2, line));
    // The copy must be taken before slots 4 and 5 are blanked, or their buttons would be lost when
    // leave_keys writes it back.
    for (std::size_t i = 0; i < m.key_copy.size(); ++i) m.key_copy[i] = static_cast<std::int16_t>(g.config.button_slots[i]);
    g.config.button_slots[4] = 0xFFFF;
    g.config.button_slots[5] = 0xFFFF;
    m.idle_frames = 0;
  }
  m.idle_frames += 1;
  std::int32_t c = m.cursor;
  if (pulsed(w, KEY_UP)) c = (c + KEY_ROWS - 1) % KEY_ROWS;
  else if (pulsed(w, KEY_DOWN)) c = (c + 1) % KEY_ROWS;
  if (c != m.cursor) {
    m.cursor = c;
    play_se(w.state.se_queue, SE_SELECT, 0);
    m.light_key_rows();
  }
  follow_help_line(m);

  const std::uint32_t pad = w.state.pad_buttons;
  // The lowest pressed button wins: a pad value of binary 1100 gives button 2. With no button
  // down, -1 is used.
  const std::int16_t captured = pad != 0 ? static_cast<std::int16_t>(std::countr_zero(pad)) : std::int16_t{-1};
  // Comparing with the last frame's button makes a held button count once; it has to be released
  // or changed before it can be assigned again.
  if (captured >= 0 && m.cursor < static_cast<std::int32_t>(KEY_ROW_SLOT.size()) && captured != m.last_button) {
    const std::size_t slot = KEY_ROW_SLOT[static_cast<std::size_t>(m.cursor)];
    const std::int16_t old = m.key_copy[slot];
    for (std::size_t t = 0; t < m.key_copy.size(); ++t) {
      // A slot that already holds the pressed button takes the old one, so the two swap and no
      // button is used twice. With the defaults, pressing button 2 on row 0 gives slot 0 button 2
      // and slot 2 button 0.
      if (t != slot && m.key_copy[t] == captured) m.key_copy[t] = old;
    }
    m.key_copy[slot] = captured;
    play_se(w.state.se_queue, SE_OK, 0);
  }
  m.last_button = captured;
  show_keys(m, w);

  // This goes straight to the configuration rather than through key_copy. show_keys has already
  // run, so the new state is lit in the next frame.
  if (m.cursor == 9 && (fresh(w, KEY_LEFT) || fresh(w, KEY_RIGHT))) g.config.pad_hold = g.config.pad_hold != 0 ? 0 : 1;
  if (w.state.input != 0 || pad != 0) m.idle_frames = 0;
  if (m.cursor == 10 && fresh(w, KEY_CONFIRM)) {
    play_se(w.state.se_queue, SE_OK, 0);
    // Only the copy changes here; the default buttons reach the configuration when the screen is
    // left.
    m.key_copy = DEFAULT_KEYS;
    g.config.pad_hold = 1;
  } else if ((m.cursor == 11 && fresh(w, KEY_CONFIRM)) || m.idle_frames > IDLE_LEAVE_FRAMES) {
    leave_keys(m, w);
  }
}

}  // namespace menu_detail
}  // namespace velk::core
