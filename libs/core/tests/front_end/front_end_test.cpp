// The front-end task and the title menu on the synthetic folder's files:
// the menu is built and registered the way the title scene does it, and each
// frame is one calc chain with a scripted input word.
#include <gtest/gtest.h>

#include <algorithm>

#include "velk/core/front_end/front_end.hpp"
#include "velk/core/session/score.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/test_world.hpp"
#include "menu_fixture.hpp"

namespace velk::core {
namespace {
using namespace menu_test;

// Checks the cursors, scenes, flags, sounds and records that the title menu, the ending and the
// result screen leave in the world. A typical test puts a screen object into state.front_end,
// registers the FrontEnd task and feeds input words through calc chains; the name-entry test calls
// the screen directly instead. A frame keeps the previous input word, so a second press of the
// same key needs a frame without that key in between. This helper ORs one bit into a clear word
// and keeps the bits already there.
void set_word_bit(ClearMasks& words, std::size_t shot, std::size_t difficulty, std::uint16_t bit) {
  words[shot][difficulty] |= bit;
}

TEST(FrontEndTask, RegistrationBuildsTheMenuAndRemovalKeepsItsRecord) {
  MenuFixture f;
  f.open();
  MainMenu& m = f.menu();
  EXPECT_EQ(m.entries.size(), MENU_ENTRY_COUNT);
  // The folder's title sheet: entry 1 shows word sprite 2, entries outside
  // the title list the clear cells from sprite 20 on.
  EXPECT_EQ(m.entry_sprites[0], 20);
  EXPECT_EQ(m.entry_sprites[1], 2);
  // Sprites repeat after 129 entries: 141 % 129 is 12, so entry 141 shows sprite 32.
  EXPECT_EQ(m.entry_sprites[141], 20 + 141 % 129);
  EXPECT_EQ(m.help_vms.size(), MENU_HELP_COUNT);
  EXPECT_EQ(m.help_line, std::optional<std::size_t>(0));
  ASSERT_TRUE(f.w().state.anm.loaded(MENU_ANM_SLOT));
  ASSERT_TRUE(f.w().state.anm.loaded(RESULT_TEXT_ANM_SLOT));

  f.w().unregister_task(TaskKind::FrontEnd);
  f.w().dispatch_remove();
  // menu() reads the MainMenu alternative with std::get, which throws on another one, so the index
  // is asserted before the emptied record is read.
  ASSERT_EQ(f.w().state.front_end.index(), 1u);
  EXPECT_TRUE(f.menu().entries.empty());
  EXPECT_FALSE(f.menu().help_line);
  EXPECT_FALSE(f.w().state.anm.loaded(MENU_ANM_SLOT));
  EXPECT_FALSE(f.w().state.anm.loaded(RESULT_TEXT_ANM_SLOT));
}

TEST(FrontEndTask, RemovingTheEndingMovesOnToTheResultOnlyFromTheEndingScene) {
  // The same ending script runs under two scene values. The ending scene must give way to the
  // result, while a next_scene of title must come through the removal unchanged.
  for (auto [scene, after] : {std::pair{SCENE_ENDING, SCENE_GAME_RESULT}, std::pair{SCENE_TITLE, SCENE_TITLE}}) {
    MenuFixture f;
    auto& g = f.w().state.globals;
    g.next_scene = scene;
    f.w().state.front_end = Box<Ending>(std::make_unique<Ending>());
    ASSERT_TRUE(f.w().register_task(Chain::Calc, 5, 0, TaskKind::FrontEnd));
    Ending& e = *std::get<Box<Ending>>(f.w().state.front_end);
    // The shortest script for this test: one frame reaches its end and the task leaves the chain.
    e.script = {'@', 'z'};
    e.pos = 0;
    f.frame();  // the script ends
    f.w().dispatch_remove();
    EXPECT_FALSE(f.registered());
    EXPECT_EQ(g.next_scene, after);
    EXPECT_EQ(f.w().state.front_end.index(), 3u);
  }
}

TEST(FrontEndTask, AMissingMenuFileFailsTheRegistration) {
  MenuFixture f({}, {"resulttext.anm"});
  // The menu is registered by hand because open() asserts that registration succeeds, and here the
  // error itself is wanted.
  f.w().state.front_end = Box<MainMenu>(std::make_unique<MainMenu>());
  auto r = f.w().register_task(Chain::Calc, 4, 0, TaskKind::FrontEnd);
  ASSERT_FALSE(r);
  // The message has to name the file that could not be loaded, not just report a failure.
  EXPECT_NE(r.error().display().find("resulttext.anm"), std::string::npos);
}

TEST(FrontEndConfig, TheKeyScreensTableIsSavedWhileItIsOpen) {
  MenuFixture f;
  f.open();
  // The working table is signed and uses -1 for no button; the stored table is unsigned, so each
  // -1 has to come out as 0xFFFF. The values differ from the record's so that the two sources can
  // be told apart.
  f.menu().key_copy = {3, 2, 1, 0, 5, -1, -1, -1, 4};
  f.menu().mode = MENU_OPTIONS;
  EXPECT_EQ(config_for_saving(f.w().state).button_slots, f.w().state.globals.config.button_slots);
  // Just the mode changes between the two calls, so the mode alone decides whether the saved slots
  // come from the record or from key_copy. The other settings, such as the volume below, still
  // come from the record.
  f.menu().mode = MENU_KEYS;
  const formats::GameConfig saved = config_for_saving(f.w().state);
  EXPECT_EQ(saved.button_slots, (std::array<std::uint16_t, 9>{3, 2, 1, 0, 5, 0xFFFF, 0xFFFF, 0xFFFF, 4}));
  EXPECT_EQ(saved.bgm_volume, f.w().state.globals.config.bgm_volume);
}

TEST(TitleMenu, CursorSkipsLockedEntriesAndCancelGoesToQuit) {
  struct Case {
    bool unlock;
    std::int32_t from;
    std::uint16_t key;
    std::int32_t to;
  };
  // Without the unlock, entries 1 and 2 are stepped over: down from 0 lands on 3 and up from 3
  // lands on 0. With it, down from 0 stops on 1. The last two cases wrap around the ends of the
  // list, between 0 and 8.
  for (const Case c : {Case{false, 0, DOWN, 3}, Case{false, 3, UP, 0}, Case{true, 0, DOWN, 1}, Case{false, 0, UP, 8},
                       Case{false, 8, DOWN, 0}}) {
    CoreOptions o;
    o.unlock = c.unlock;
    MenuFixture f(o);
    f.open();
    // The title reads no input in its first frames, so a key sent sooner would be lost.
    f.idle(10);
    f.menu().cursor = c.from;
    f.frame(c.key);
    EXPECT_EQ(f.menu().cursor, c.to) << "from " << c.from;
    // The fixture collects sounds from the whole run, so this also shows that the idle frames
    // queued none and the move queued exactly one.
    EXPECT_EQ(f.sounds, std::vector<std::uint32_t>{12});
  }
  MenuFixture f;
  f.open();
  f.idle(20);
  f.frame(BOMB);
  EXPECT_EQ(f.menu().cursor, 8);
  EXPECT_EQ(f.sounds, std::vector<std::uint32_t>{11});
  // An empty frame releases the key. Without it the next cancel would count as held, and the check
  // would pass without testing a new press on Quit.
  f.frame();
  f.frame(BOMB);  // already on Quit: nothing
  EXPECT_EQ(f.sounds, std::vector<std::uint32_t>{11});
}

TEST(TitleMenu, StartGoesThroughDifficultyAndShotTypeToTheGame) {
  MenuFixture f;
  // A stored difficulty other than 0 shows that the difficulty list starts its cursor on the last
  // choice.
  f.w().state.globals.config.last_difficulty = 2;
  f.open();
  f.idle(20);
  f.frame(SHOT);
  EXPECT_EQ(f.menu().mode, MENU_DIFFICULTY);
  EXPECT_EQ(f.menu().cursor, 2);
  f.idle(8);
  f.frame(DOWN);
  EXPECT_EQ(f.menu().cursor, 3);
  f.frame();
  f.frame(SHOT);
  EXPECT_EQ(f.menu().mode, MENU_SHOT);
  // Confirming the difficulty writes it back to the config, so the stored 2 becomes 3 before the
  // shot type is chosen.
  EXPECT_EQ(f.w().state.globals.config.last_difficulty, 3);
  f.idle(8);
  f.frame(RIGHT);
  EXPECT_EQ(f.menu().cursor, 1);
  f.frame();
  f.frame(SHOT);
  auto& g = f.w().state.globals;
  // The confirming frame itself takes the task off the calc chain; no wait follows as it does for
  // Option and Quit.
  EXPECT_FALSE(f.registered());
  EXPECT_EQ(g.next_scene, SCENE_PLAY);
  EXPECT_EQ(g.shot_type, 1);
  EXPECT_EQ(g.difficulty, 3);
  EXPECT_EQ(g.stage_index, 0u);
  EXPECT_TRUE(g.new_run);
}

TEST(TitleMenu, DifficultyCancelReturnsToTheTitleAfterTwentyFrames) {
  MenuFixture f;
  f.open();
  f.idle(20);
  f.menu().cursor = 3;
  f.frame(SHOT);
  ASSERT_EQ(f.menu().mode, MENU_PRACTICE_DIFFICULTY);
  // The practice flag is raised on entering this list, before a stage or a game is chosen, so
  // cancelling has to take it down again.
  EXPECT_NE(f.w().state.globals.flags & FLAG_STAGE_PRACTICE, 0u);
  f.idle(8);
  f.frame(BOMB);
  // Cancel first marks a pending change. The 19 idle frames leave the mode alone and the 20th,
  // counted after the cancel frame, switches it.
  ASSERT_TRUE(f.menu().pending);
  f.idle(19);
  EXPECT_EQ(f.menu().mode, MENU_PRACTICE_DIFFICULTY);
  f.frame();
  EXPECT_EQ(f.menu().mode, MENU_TITLE);
  EXPECT_EQ(f.menu().cursor, 3);
  EXPECT_EQ(f.w().state.globals.flags & FLAG_STAGE_PRACTICE, 0u);
}

TEST(TitleMenu, PracticeGamesReturnToTheirListsWithoutInput) {
  struct Case {
    std::uint32_t flags;
    std::int32_t last_mode;
  };
  // Stage practice ends on its stage list, spell practice on its card list.
  for (const Case c : {Case{FLAG_STAGE_PRACTICE, MENU_PRACTICE_STAGE}, Case{FLAG_STAGE_PRACTICE | FLAG_SPELL_PRACTICE, MENU_SPELL_CARDS}}) {
    // The spell case carries both practice flags, so the spell flag has to win: returning is 2 for
    // it and 1 for stage practice alone.
    MenuFixture f;
    auto& g = f.w().state.globals;
    g.flags = c.flags;
    g.stage_index = 4;
    g.config.last_difficulty = 0;
    // Bit 4 is 0x10, matching the stage_index of 4 set above; shot 0 and difficulty 0 match the
    // run being returned from.
    set_word_bit(g.all_clears, 0, 0, 0x10);  // stage 4 open for practice
    f.open(SCENE_TITLE_AFTER_GAME);
    EXPECT_EQ(f.menu().returning, (c.flags & FLAG_SPELL_PRACTICE) != 0 ? 2 : 1);
    f.frame();
    EXPECT_EQ(f.menu().mode, c.last_mode);
    // The two lists keep their position in different fields: the card list in practice_row, the
    // stage list in the shared cursor.
    EXPECT_EQ(c.last_mode == MENU_SPELL_CARDS ? f.menu().practice_row : f.menu().cursor, 4);
    EXPECT_TRUE(f.sounds.empty());
  }
}

TEST(TitleMenu, PracticeStagesFollowThePracticeWord) {
  MenuFixture f;
  auto& g = f.w().state.globals;
  g.config.last_difficulty = 1;
  g.stage_index = 5;  // not open: the cursor starts on stage 0
  // The word is written for difficulty 1, the same as last_difficulty. It sets bits 1 and 7.
  set_word_bit(g.all_clears, 0, 1, 0x80 | 0x2);
  f.open();
  MainMenu& m = f.menu();
  // Setting the mode directly skips the title and difficulty lists, so the next frame has to set
  // up the stage list by itself.
  m.mode = MENU_PRACTICE_STAGE;
  f.frame();
  // With bits 1 and 7 set, stages 0, 1, 3, 4 and 7 are open, so 0, 3 and 4 do not depend on bits
  // of their own in this word.
  EXPECT_EQ(m.stage_open, (std::array<bool, 8>{true, true, false, true, true, false, false, true}));
  EXPECT_EQ(m.cursor, 0);
  f.idle(8);
  std::vector<std::int32_t> down;
  for (int i = 0; i < 5; ++i) {
    f.frame(DOWN);
    down.push_back(m.cursor);
    f.frame();
  }
  // From 0 the cursor steps to 1, passes 2 to reach 3, then 4, passes 5 and 6 to reach 7, and
  // wraps to 0.
  EXPECT_EQ(down, (std::vector<std::int32_t>{1, 3, 4, 7, 0}));
  f.frame(UP);
  EXPECT_EQ(m.cursor, 7);
  f.frame();
  f.frame(SHOT);
  EXPECT_EQ(g.stage_index, 7u);
  EXPECT_EQ(g.next_scene, SCENE_PLAY);
  // The mask covers both flags, so equality demands that practice is set and replay is clear.
  EXPECT_EQ(g.flags & (FLAG_STAGE_PRACTICE | FLAG_REPLAY), FLAG_STAGE_PRACTICE);
}

TEST(TitleMenu, TheDemoStartsOnThe1501stIdleFrame) {
  MenuFixture f;
  // Starting from the last index also tests the wrap: the demo started from 3 leaves demo_index at
  // 0.
  f.w().state.globals.demo_index = 3;
  f.open();
  f.idle(9);  // input is read from frame 9 on
  f.idle(1500);
  EXPECT_TRUE(f.registered());
  f.frame();
  EXPECT_FALSE(f.registered());
  auto& g = f.w().state.globals;
  EXPECT_EQ(g.demo_index, 0);
  // Spell practice is in the mask but not in the expected value, so the demo must start with that
  // flag clear.
  EXPECT_EQ(g.flags & (FLAG_DEMO | FLAG_REPLAY | FLAG_SPELL_PRACTICE), FLAG_DEMO | FLAG_REPLAY);
  EXPECT_EQ(g.next_scene, SCENE_PLAY);

  MenuFixture bad({}, {"demorpy1.rpy"});
  bad.w().state.globals.demo_index = 0;
  bad.open();
  // 1510 frames are the 9 without input, the 1500 idle ones and the frame that tries the demo.
  // With its file missing the menu stays on the title, yet demo_index still moves from 0 to 1.
  bad.idle(1510);
  EXPECT_TRUE(bad.registered());
  EXPECT_EQ(bad.w().state.globals.demo_index, 1);
  EXPECT_EQ(bad.menu().mode, MENU_TITLE);
}

TEST(TitleMenu, NoticesAreQueuedOncePerUnlock) {
  MenuFixture f;
  auto& s = f.w().state;
  set_word_bit(s.globals.no_continue_clears, 2, 1, 0x4000);
  f.open(SCENE_BOOT);
  EXPECT_TRUE(s.info_pictures.empty());  // nothing before the first scene
  // The first open marks the unlock in the flags although it queues no picture.
  EXPECT_NE(s.globals.flags & 0x8000, 0u);
  // Clearing the mark by hand makes the next open treat the unlock as new.
  s.globals.flags &= ~0x8000u;
  f.w().unregister_task(TaskKind::FrontEnd);
  f.w().dispatch_remove();
  f.open(SCENE_TITLE_AFTER_GAME);
  EXPECT_EQ(s.info_pictures, (std::deque<std::string>{"info00.jpg"}));
  // The queue is emptied while the mark stays set, so a picture found after the third open could
  // only have been queued again.
  s.info_pictures.clear();
  f.w().unregister_task(TaskKind::FrontEnd);
  f.w().dispatch_remove();
  f.open(SCENE_TITLE_AFTER_GAME);
  EXPECT_TRUE(s.info_pictures.empty());
}

TEST(TitleMenu, OptionOpensAfter29FramesAndQuitEndsAfter60) {
  MenuFixture f;
  f.open();
  f.idle(20);
  f.menu().cursor = 7;
  f.frame(SHOT);
  // The press frame is not counted: after 28 more frames the title is still up, and the 29th opens
  // the options.
  f.idle(28);
  EXPECT_EQ(f.menu().mode, MENU_TITLE);
  f.frame();
  EXPECT_EQ(f.menu().mode, MENU_OPTIONS);
  const auto bytes = f.w().state.globals.config.encode();
  // The option screen keeps the encoded config as it was on entry, byte for byte.
  EXPECT_TRUE(std::equal(f.menu().config_copy.begin(), f.menu().config_copy.end(), bytes.begin()));

  MenuFixture q;
  q.open();
  q.idle(20);
  q.menu().cursor = 8;
  q.frame(SHOT);
  q.idle(59);
  EXPECT_NE(q.w().state.globals.next_scene, SCENE_QUIT);
  q.frame();
  EXPECT_EQ(q.w().state.globals.next_scene, SCENE_QUIT);
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {
using namespace menu_test;

TEST(ResultScreenNames, CursorMovesSkipTheHiddenCellAndTheNinthCharacterReplacesTheEighth) {
  MenuFixture f;
  ResultScreen r;
  struct Case {
    std::int32_t from;
    std::uint16_t key;
    std::int32_t to;
  };
  // The grid has 16 cells to a row and 96 in all, and cell 93 is the hidden one. Up from 13 wraps
  // to 93, is hidden, and goes up again to 77; down from 77 passes 93 and wraps to 13. Right from
  // 92 and left from 94 jump across it.
  for (const Case c : {Case{77, UP, 61}, Case{13, UP, 93 - 16}, Case{92, RIGHT, 94},
                       Case{94, 0x40, 92}, Case{77, DOWN, 13}, Case{0, UP, 80}}) {
    r.name_cursor = c.from;
    // enter_name is called without a frame, so nothing shifts the input words; clearing the
    // previous word makes each call a new press.
    f.w().state.input_prev = 0;
    f.w().state.input = c.key;
    (void)r.enter_name(f.w());
    EXPECT_EQ(r.name_cursor, c.to) << "from " << c.from;
  }
  r.name_cursor = 0;
  r.name_len = 0;
  for (int i = 0; i < 9; ++i) {
    f.w().state.input_prev = 0;
    f.w().state.input = SHOT;
    (void)r.enter_name(f.w());
    // The eighth character moves the cursor to cell 95. Moving it to cell 1 makes the ninth press
    // type a letter there, and the length has to stay at 8.
    if (i == 7) {
      EXPECT_EQ(r.name_cursor, 95);
      r.name_cursor = 1;  // the ninth press types 'B' over the eighth
    }
  }
  EXPECT_EQ(r.name_len, 8);
  EXPECT_EQ(std::string(r.name.begin(), r.name.end()), "AAAAAAAB");
  f.w().state.input_prev = 0;
  f.w().state.input = 0x8;  // Escape deletes one and ends the entry
  const auto [done, escape] = r.enter_name(f.w());
  EXPECT_FALSE(done);
  EXPECT_TRUE(escape);
  EXPECT_EQ(r.name_len, 7);
}

TEST(ResultScreenFlow, TheTopMenusExitLeavesForTheTitleAfterTwentyFrames) {
  MenuFixture f;
  f.w().state.front_end = Box<ResultScreen>(std::make_unique<ResultScreen>());
  ASSERT_TRUE(f.w().register_task(Chain::Calc, 16, 0, TaskKind::FrontEnd));
  auto& r = *std::get<Box<ResultScreen>>(f.w().state.front_end);
  EXPECT_EQ(r.vms.size(), RESULT_VM_COUNT);
  EXPECT_EQ(r.frame_vm.sprite, 32);
  f.idle(21);
  EXPECT_EQ(r.state, static_cast<std::int32_t>(ResultState::TopMenu));
  f.frame(BOMB);  // cancel moves to the exit item
  EXPECT_EQ(r.cursor, 3);
  f.frame();
  f.frame(BOMB);
  EXPECT_EQ(r.state, static_cast<std::int32_t>(ResultState::Leave));
  // The scene change is requested by the 20th frame after the press, and the task leaves the chain
  // on the frame after that.
  f.idle(20);
  EXPECT_TRUE(f.w().state.globals.show_loading_request);
  EXPECT_EQ(f.w().state.globals.next_scene, SCENE_TITLE);
  f.frame();
  EXPECT_FALSE(f.registered());
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {
using namespace menu_test;

TEST(ResultScreenFlow, TheNewHighScoreRecordKeepsTheRun) {
  MenuFixture f;
  auto& g = f.w().state.globals;
  g.difficulty = 2;
  g.shot_type = 1;
  g.stage_index = 3;
  g.run_state.score = 123456;
  g.run_state.continues_used = 2;
  g.run_state.play_frames = 54321;
  g.run_state.point_items = 777;
  g.run_state.run_counters[RUN_COUNTER_PAUSES] = 4;
  g.spell_flags[5] = 1;
  g.spell_flags[221] = 1;
  g.config.starting_lives = 4;
  auto screen = std::make_unique<ResultScreen>();
  // from_game is set before registration, so the screen takes the path after a run rather than the
  // top menu.
  screen->from_game = 1;
  f.w().state.front_end = Box<ResultScreen>(std::move(screen));
  ASSERT_TRUE(f.w().register_task(Chain::Calc, 16, 0, TaskKind::FrontEnd));
  // Waits at most five frames for the name entry, so a screen that does not get there fails the
  // checks below instead of looping forever. One more frame then runs in that state.
  for (int i = 0; i < 5 && std::get<Box<ResultScreen>>(f.w().state.front_end)->state != static_cast<std::int32_t>(ResultState::NameEntry); ++i) f.frame();
  f.frame();
  const auto i = first_flagged_entry(g.score.high_scores);
  ASSERT_TRUE(i);
  const HighScoreRecord& r = g.score.high_scores[*i];
  // Reads four bytes, lowest first: 54321 is 0xD431, stored as 0x31, 0xD4, 0, 0.
  auto u32 = [&](std::size_t at) { return std::uint32_t(r[at]) | std::uint32_t(r[at + 1]) << 8 | std::uint32_t(r[at + 2]) << 16 | std::uint32_t(r[at + 3]) << 24; };
  EXPECT_EQ(r[22], 3);
  EXPECT_EQ(r[38], 2);
  EXPECT_EQ(r[40 + 28], 4);
  EXPECT_EQ(u32(100), 54321u);
  EXPECT_EQ(u32(104), 777u);
  EXPECT_EQ(u32(124), 4u);
  // The spell flags take one byte per card from offset 136, so card 221 sits at 357. Card 6 was
  // not set and shows that its neighbour's flag did not spill over.
  EXPECT_EQ(r[136 + 5], 1);
  EXPECT_EQ(r[136 + 221], 1);
  EXPECT_EQ(r[136 + 6], 0);
}

TEST(ResultScreenFlow, TheDumpKeyWritesScoreTxtOnlyWhileSavingIsOn) {
  for (const bool saving : {true, false}) {
    MenuFixture f;
    f.w().state.globals.config_dirty = saving;
    f.w().state.front_end = Box<ResultScreen>(std::make_unique<ResultScreen>());
    ASSERT_TRUE(f.w().register_task(Chain::Calc, 16, 0, TaskKind::FrontEnd));
    f.idle(40);
    f.frame(0x2000);
    const auto it = f.t.host->saves.find("score.txt");
    // Presence of the file must equal the saving switch; the off case then has no text to read and
    // goes on.
    ASSERT_EQ(it != f.t.host->saves.end(), saving);
    if (!saving) continue;
    const std::string text(it->second.begin(), it->second.end());
    EXPECT_NE(text.find("Time-stamp: <24/05/06 07:08:09>\r\n"), std::string::npos);
  }
}


TEST(ResultScreenFlow, TheHiddenCodeOnTheDifficultyListOpensEveryClear) {
  constexpr std::uint16_t FOCUS = 0x4;
  constexpr std::array<std::uint16_t, 10> CODE = {LEFT, RIGHT, LEFT, RIGHT, LEFT, LEFT, RIGHT, RIGHT, LEFT, RIGHT};
  struct Case {
    const char* what;
    std::size_t typed;            // code entries typed before the interruption
    std::uint16_t interruption;   // held with focus for one frame; 0: none
    bool unlocked;
  };
  // The interrupted cases stop after four entries. One adds a foreign key with focus held; the
  // other sends LEFT, which is the correct fifth entry, but without focus.
  for (const Case& c : {Case{"whole code", 10, 0, true}, Case{"broken by another key", 4, 0x200, false},
                        Case{"focus released", 4, LEFT, false}}) {
    MenuFixture f;
    auto& g = f.w().state.globals;
    f.w().state.front_end = Box<ResultScreen>(std::make_unique<ResultScreen>());
    ASSERT_TRUE(f.w().register_task(Chain::Calc, 16, 0, TaskKind::FrontEnd));
    auto& r = *std::get<Box<ResultScreen>>(f.w().state.front_end);
    f.idle(21);
    f.frame(SHOT);
    ASSERT_EQ(r.state, static_cast<std::int32_t>(ResultState::ScoreDifficulty)) << c.what;
    f.idle(8);
    // The counter is read beforehand because the folder's score data may not start at zero; only
    // the rise by one matters.
    const std::int32_t attempts = g.score.spell_cards[7].counters[0][1][3];
    f.sounds.clear();
    for (std::size_t i = 0; i < c.typed; ++i) {
      // A focus-only frame follows each direction, so that repeated directions such as LEFT, LEFT
      // count as two presses.
      f.frame(FOCUS | CODE[i]);
      f.frame(FOCUS);
    }
    if (c.interruption == 0x200) f.frame(FOCUS | c.interruption);
    if (c.interruption == LEFT) f.frame(c.interruption);  // without focus
    // The interrupted cases still type the remaining six entries, which shows that progress is
    // lost rather than paused.
    for (std::size_t i = c.typed; i < 10 && !c.unlocked; ++i) {
      f.frame(FOCUS | CODE[i]);
      f.frame(FOCUS);
    }
    f.frame(FOCUS);  // the frame after the code opens everything, once
    EXPECT_EQ(g.no_continue_clears[3][2] == 0xFFFF && g.all_clears[12][4] == 0xFFFF, c.unlocked) << c.what;
    EXPECT_EQ(g.score.spell_cards[7].counters[0][1][3], attempts + (c.unlocked ? 1 : 0)) << c.what;
    EXPECT_EQ(std::count(f.sounds.begin(), f.sounds.end(), 28u), c.unlocked ? 1 : 0) << c.what;
    EXPECT_EQ(r.state, static_cast<std::int32_t>(ResultState::ScoreDifficulty));
  }
}

}  // namespace
}  // namespace velk::core
