// The option and key-configuration screens of the title menu.
#include <gtest/gtest.h>

#include "menu_fixture.hpp"

namespace velk::core {
namespace {
using namespace menu_test;

// Exercises the option and key screens through whole frames and compares the config record, the
// queued sound commands, the menu's sprites and the result of the calc chain. The tests reach a
// row by setting the cursor, then send keys or pad buttons. The fixture clears the effect queue on
// each frame but not the sound commands, so tests that inspect those empty the list just before
// the key. This helper collects the music volumes in queue order, so the last one is the latest.
std::vector<std::int32_t> music_volumes(const World& w) {
  std::vector<std::int32_t> out;
  for (const auto& c : w.state.sound.commands) {
    if (const auto* bgm = std::get_if<output::BgmCommand>(&c)) {
      if (const auto* v = std::get_if<output::SetBgmVolume>(bgm)) out.push_back(v->volume);
    }
  }
  return out;
}

// A reset sits two variants deep, inside a MidiCommand; an empty queue gives false.
bool queued_midi_reset(const World& w) {
  for (const auto& c : w.state.sound.commands) {
    if (const auto* midi = std::get_if<output::MidiCommand>(&c); midi && std::holds_alternative<output::MidiReset>(*midi)) return true;
  }
  return false;
}

TEST(OptionScreen, VolumesStepByFiveOnAPressAndByOneWhileHeld) {
  struct Case {
    std::int32_t row;
    std::uint8_t start;
    std::uint16_t key;
    int frames;  // held for this many frames after the press
    std::uint8_t expected;
  };
  // A press moves 5 and is clamped: 97 stops at 100 and 3 at 0. Holding adds nothing up to frame
  // 30, then 1 per frame: 50 becomes 55 on the press, and frames 31, 32 and 33 bring it to 58.
  for (const Case c : {Case{3, 97, RIGHT, 1, 100}, Case{3, 3, LEFT, 1, 0}, Case{4, 50, RIGHT, 1, 55},
                       Case{3, 50, RIGHT, 30, 55}, Case{3, 50, RIGHT, 33, 58}, Case{4, 90, RIGHT, 60, 100},
                       Case{4, 8, LEFT, 60, 0}}) {
    MenuFixture f;
    f.open_options();
    auto& config = f.w().state.globals.config;
    (c.row == 3 ? config.bgm_volume : config.se_volume) = c.start;
    f.menu().cursor = c.row;
    f.w().state.sound.commands.clear();
    // The press is the first of these frames, so a count of 1 means a press without holding.
    for (int i = 0; i < c.frames; ++i) f.frame(c.key);
    EXPECT_EQ(c.row == 3 ? config.bgm_volume : config.se_volume, c.expected) << c.row << " " << int(c.start);
    // The music follows the record at once.
    const auto volumes = music_volumes(f.w());
    // back() on an empty vector is undefined, so an empty list has to stop the test here.
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.back(), music_volume_at(config.bgm_volume, f.w().state.sound.fade_offset));
    EXPECT_EQ(f.menu().mode, MENU_OPTIONS);
  }
}

TEST(OptionScreen, LivesOfferMoreChoicesWithMorePlays) {
  struct Case {
    std::int32_t plays;
    std::uint8_t start;
    std::uint16_t key;
    std::uint8_t expected;
    std::size_t shown;  // value VMs 20.. visible
  };
  // Fewer than 30 plays offer 5 choices, 30 offer 6 and 60 offer 7, with wrapping at both ends.
  // The last case starts beyond its range: 6 + 1 is 7, and 7 % 5 gives 2.
  for (const Case c : {Case{29, 4, RIGHT, 0, 5}, Case{30, 4, RIGHT, 5, 6}, Case{30, 0, LEFT, 5, 6},
                       Case{60, 6, RIGHT, 0, 7}, Case{29, 6, RIGHT, 2, 5}}) {
    MenuFixture f;
    f.w().state.globals.score.play_status.counters[6][0] = c.plays;
    f.open_options();
    // Set after the screen has opened, so the out-of-range start is still there when the key
    // arrives.
    f.w().state.globals.config.starting_lives = c.start;
    f.menu().cursor = 0;
    f.frame(c.key);
    EXPECT_EQ(f.w().state.globals.config.starting_lives, c.expected) << c.plays << " " << int(c.start);
    std::size_t shown = 0;
    for (std::size_t vm = 20; vm <= 26; ++vm) shown += (f.menu().entries[vm].flags & anm_flag::VISIBLE) != 0;
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(OptionScreen, MusicModeChangesRestartTheTitleMusicAndResetMidiOnlyLeavingIt) {
  struct Case {
    std::uint8_t start;
    std::uint16_t key;
    std::uint8_t expected;
    bool reset;
    bool heard;
  };
  // The modes cycle through 0, 1 and 2. Going from 2 to 1 resets MIDI, while going from 2 to 0
  // does not. Changing to 0 also leaves the title track unmarked as heard.
  for (const Case c : {Case{2, LEFT, 1, true, true}, Case{2, RIGHT, 0, false, false}, Case{0, RIGHT, 1, false, true},
                       Case{1, RIGHT, 2, false, true}}) {
    MenuFixture f;
    f.open_options();
    auto& s = f.w().state;
    s.sound.midi_ready = true;
    s.globals.config.music_mode = c.start;
    // The record and the sound state start on the same mode, so the key press is what makes the
    // change.
    s.sound.music_mode = c.start;
    f.menu().cursor = 2;
    s.sound.commands.clear();
    f.frame(c.key);
    EXPECT_EQ(s.globals.config.music_mode, c.expected);
    EXPECT_EQ(s.sound.music_mode, c.expected);
    EXPECT_EQ(queued_midi_reset(f.w()), c.reset) << int(c.start);
    EXPECT_EQ(s.globals.score.play_status.flags[0] != 0, c.heard) << int(c.start);
    if (c.expected == MUSIC_STREAMED) {
      EXPECT_EQ(s.sound.music_slots[8], std::optional<std::string>("bgm/velk_01.mid"));
    }
    EXPECT_EQ(f.sounds.back(), 29u);
  }
}

TEST(OptionScreen, LeavingResetsTheWorldOnlyAfterADepthOrWindowChange) {
  struct Case {
    std::int32_t row;
    std::uint16_t key;
    bool timeout;
    bool reset;
  };
  // Rows 1 and 5 ask for a reset on leaving, whether by Quit or by timeout; the other rows tried
  // here do not.
  for (const Case c : {Case{1, RIGHT, false, true}, Case{5, RIGHT, false, true}, Case{3, LEFT, false, false},
                       Case{2, RIGHT, false, false}, Case{5, RIGHT, true, true}, Case{6, RIGHT, true, false}}) {
    MenuFixture f;
    f.open_options();
    f.menu().cursor = c.row;
    f.frame(c.key);
    f.frame();
    ChainResult r = ChainResult::Continue;
    if (c.timeout) {
      // The loop ends as soon as the screen closes, so r keeps the result of the closing frame; a
      // further frame would overwrite it.
      for (int i = 0; i < 3600 && r == ChainResult::Continue && f.menu().mode == MENU_OPTIONS; ++i) r = f.frame();
    } else {
      f.frame(BOMB);  // to Quit
      EXPECT_EQ(f.menu().cursor, 9);
      f.frame();
      r = f.frame(BOMB);
    }
    EXPECT_EQ(f.menu().mode, MENU_TITLE) << c.row;
    EXPECT_EQ(f.menu().cursor, 7);
    EXPECT_EQ(r, c.reset ? ChainResult::ResetToTitle : ChainResult::Continue) << c.row;
    EXPECT_EQ(f.sounds.back(), 11u);
  }
}

TEST(OptionScreen, ResetKeepsDepthWindowAndVolumes) {
  MenuFixture f;
  f.open_options();
  auto& c = f.w().state.globals.config;
  c = formats::GameConfig{};
  c.starting_lives = 5;
  c.music_mode = 0;
  c.slow_mode = 1;
  c.colour_depth = 1;
  c.window_mode = 1;
  c.bgm_volume = 40;
  c.se_volume = 30;
  c.sound_effects = 0;
  f.menu().cursor = 7;
  f.frame(SHOT);
  // Of the eight fields changed above, four are expected to survive; lives, music mode, slow mode
  // and sound effects go back to their defaults.
  formats::GameConfig expected{};
  expected.colour_depth = 1;
  expected.window_mode = 1;
  expected.bgm_volume = 40;
  expected.se_volume = 30;
  EXPECT_EQ(c, expected);
  EXPECT_EQ(f.w().state.sound.music_mode, MUSIC_STREAMED);
}

TEST(KeyScreen, CapturedButtonsSwapAndEditsAreKeptOnQuitOrTimeout) {
  for (const bool timeout : {false, true}) {
    MenuFixture f;
    f.open_options();
    f.menu().cursor = 8;
    f.frame(SHOT);
    ASSERT_EQ(f.menu().mode, MENU_KEYS);
    f.frame();
    auto& slots = f.w().state.globals.config.button_slots;
    // The screen shows the stored table; the record loses slots 4 and 5 meanwhile.
    EXPECT_EQ(f.menu().key_copy, (std::array<std::int16_t, 9>{0, 1, 2, 4, -1, -1, -1, -1, 3}));
    EXPECT_EQ(slots[4], 0xFFFF);
    // Row 0 (slot 0) takes button 2, which row 2 (slot 2) held: they swap.
    f.frame(0, false, 1u << 2);
    f.frame(0, false, 1u << 2);  // held: no second capture
    // Slot 0 held button 0 and slot 2 held button 2, so the capture leaves 2 and 0.
    EXPECT_EQ(f.menu().key_copy[0], 2);
    EXPECT_EQ(f.menu().key_copy[2], 0);
    // Row 5 (slot 4, none) takes button 3, held by row 3 (slot 8): slot 8 loses it.
    f.menu().cursor = 5;
    f.frame();
    f.frame(0, false, 1u << 3);
    EXPECT_EQ(f.menu().key_copy[4], 3);
    EXPECT_EQ(f.menu().key_copy[8], -1);
    // The digits take two entries per row from 57 on, so row 3 starts at 63.
    EXPECT_EQ(f.menu().entries[57 + 2 * 3].flags & anm_flag::ENABLED, 0u);  // row 3 has no button: digits hidden
    EXPECT_EQ(std::count(f.sounds.begin(), f.sounds.end(), 10u), 3);        // key config, two captures
    f.frame();
    if (timeout) {
      for (int i = 0; i < 3600 && f.menu().mode == MENU_KEYS; ++i) f.frame();
    } else {
      f.menu().cursor = 11;
      f.frame(SHOT);
    }
    EXPECT_EQ(f.menu().mode, MENU_OPTIONS);
    EXPECT_EQ(f.menu().cursor, 8);
    // Both ways out write the edited table to the record, with -1 stored as 0xFFFF. Slot 4 now has
    // button 3, and slot 8 has none.
    EXPECT_EQ(slots, (std::array<std::uint16_t, 9>{2, 1, 0, 4, 3, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
  }
}

TEST(KeyScreen, ResetRestoresTheDefaultTableAndTheHeldShotRowToggles) {
  MenuFixture f;
  f.open_options();
  f.menu().cursor = 8;
  f.frame(SHOT);
  f.frame();
  auto& g = f.w().state.globals;
  g.config.pad_hold = 0;
  // No value here matches the default table in its slot, so the reset below has to replace all
  // nine.
  f.menu().key_copy = {5, 6, 7, 8, 9, 10, 11, 12, 13};
  f.menu().cursor = 9;
  f.frame(RIGHT);
  EXPECT_EQ(g.config.pad_hold, 1);
  f.frame(RIGHT);  // held: no toggle
  // LEFT directly after RIGHT is a new key, so it toggles without a release in between.
  f.frame(LEFT);
  EXPECT_EQ(g.config.pad_hold, 0);
  f.menu().cursor = 10;
  f.frame(SHOT);
  EXPECT_EQ(f.menu().key_copy, (std::array<std::int16_t, 9>{0, 1, 2, 4, -1, -1, -1, -1, 3}));
  // The reset also turns the held-shot setting back on, which the LEFT press had just switched
  // off.
  EXPECT_EQ(g.config.pad_hold, 1);
  EXPECT_EQ(f.menu().mode, MENU_KEYS);
}

}  // namespace
}  // namespace velk::core
