// The title menu's replay selection and spell-practice pages.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "menu_fixture.hpp"
#include "velk/base/log.hpp"
#include "velk/core/session/score.hpp"
#include "velk/testing/game_folder_replay.hpp"

namespace velk::core {
namespace {
using namespace menu_test;

// A replay the synthetic folder accepts, holding the given stage slots.
testing::Bytes replay_with_stages(std::initializer_list<std::size_t> slots) {
  // The stage is copied out before the slots are cleared, since clearing would take the demo's
  // stage with it. Each listed slot then gets the same data, so tests can tell slots apart only by
  // index. An empty list still encodes to a valid file, one with no stage to play.
  formats::Replay r = testing::demo_replay(0);
  const formats::ReplayStage first = *r.stages[0];
  r.stages = {};
  for (std::size_t s : slots) r.stages[s] = first;
  return formats::encode_replay_file(r, {.key = 0x11, .info = 0x22, .header = 0x33});
}

// The title's Replay entry, and eight frames into the replay page.
void open_replays(MenuFixture& f) {
  f.open();
  f.idle(20);
  f.menu().cursor = 4;
  f.frame(SHOT);
  // A fatal assertion here returns from this helper only; the calling test carries on, so a wrong
  // mode shows up again in the caller's own checks.
  ASSERT_EQ(f.menu().mode, MENU_REPLAY);
  f.idle(12);
}

TEST(ReplayPage, WithoutReplaysConfirmWaitsAndCancelReturnsToReplayAfterThirtyFrames) {
  MenuFixture f;
  open_replays(f);
  EXPECT_TRUE(f.menu().replays.empty());
  // The press is followed by a released frame, so the level is read once the confirm has had its
  // chance to act. With an empty list it stays at 1, the file list.
  f.frame(SHOT);
  f.frame();
  EXPECT_EQ(f.menu().replay_level, 1);
  EXPECT_TRUE(f.registered());
  f.frame(BOMB);
  // The press frame and 29 idle frames leave the replay page up; the thirtieth idle frame switches
  // to the title, with the cursor back on entry 4, where the page was opened from.
  f.idle(29);
  EXPECT_EQ(f.menu().mode, MENU_REPLAY);
  f.frame();
  EXPECT_EQ(f.menu().mode, MENU_TITLE);
  EXPECT_EQ(f.menu().cursor, 4);
}

TEST(ReplayPage, LeftAndRightPageByFifteenOnlyPastFifteenEntries) {
  struct Case {
    std::size_t files;
    std::int32_t from;
    std::uint16_t key;
    std::int32_t to;
  };
  // With 15 files a page key leaves the cursor alone. With 16 it moves by 15 and wraps: LEFT from
  // 0 gives 0 - 15 + 16 = 1, and RIGHT from 3 gives 3 + 15 - 16 = 2. UP and DOWN wrap by single
  // entries.
  for (const Case c : {Case{15, 0, LEFT, 0}, Case{15, 3, RIGHT, 3}, Case{16, 0, LEFT, 1}, Case{16, 3, RIGHT, 2},
                       Case{16, 0, UP, 15}, Case{16, 15, DOWN, 0}}) {
    MenuFixture f;
    const testing::Bytes file = replay_with_stages({0});
    // Slot files first, then the user's files in name order.
    for (std::size_t i = 0; i < std::min<std::size_t>(c.files, 10); ++i) f.t.host->saves[fmt::format("replay/vlk_{:02}.rpy", i + 1)] = file;
    for (std::size_t i = 10; i < c.files; ++i) f.t.host->saves[fmt::format("replay/vlk_ud{:03}.rpy", i)] = file;
    // Neither extra file may reach the list: three bytes do not parse as a replay, and the second
    // holds good data under an extension that is not listed. The size check below counts only the
    // c.files good ones.
    f.t.host->saves["replay/vlk_udbroken.rpy"] = testing::Bytes{1, 2, 3};
    f.t.host->saves["replay/vlk_udnote.txt"] = file;
    open_replays(f);
    ASSERT_EQ(f.menu().replays.size(), c.files);
    // Only user files carry their path in file_name; the ten numbered slots leave it empty. With
    // 16 files the last entry is vlk_ud015.rpy.
    EXPECT_EQ(f.menu().replays.back().file_name, c.files > 10 ? fmt::format("replay/vlk_ud{:03}.rpy", c.files - 1) : "");
    f.menu().cursor = c.from;
    f.frame(c.key);
    EXPECT_EQ(f.menu().cursor, c.to) << c.files << " " << c.from;
    EXPECT_EQ(f.menu().replay_file, c.to);
  }
}

TEST(ReplayPage, StagesCycleOverTheRecordedOnesAndTheOptionStartsPlayback) {
  MenuFixture f;
  f.t.host->saves["replay/vlk_03.rpy"] = replay_with_stages({2, 5});
  open_replays(f);
  ASSERT_EQ(f.menu().replays.size(), 1u);
  f.frame(SHOT);
  MainMenu& m = f.menu();
  ASSERT_EQ(m.replay_level, 2);
  EXPECT_EQ(m.chosen_replay, std::optional<std::size_t>(0));
  EXPECT_EQ(m.cursor, 2);
  std::vector<std::int32_t> seen;
  // The zeros release the keys between presses, so each direction counts as a new press. The
  // cursor holds a stage slot rather than a row: DOWN goes 2 to 5, DOWN again wraps to 2, and UP
  // wraps back to 5.
  for (std::uint16_t key : {DOWN, std::uint16_t{0}, DOWN, std::uint16_t{0}, UP}) {
    f.frame(key);
    if (key != 0) seen.push_back(m.cursor);
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{5, 2, 5}));
  f.frame();
  f.frame(SHOT);
  EXPECT_EQ(m.replay_level, 3);
  EXPECT_EQ(m.cursor, 0);
  f.frame();
  f.frame(BOMB);  // back to the stages, on the chosen one
  EXPECT_EQ(m.replay_level, 2);
  EXPECT_EQ(m.cursor, 5);
  f.frame();
  f.frame(SHOT);
  // DOWN moves from option 0 to option 1, which arrives below as playback_speed 1. The released
  // frame after it keeps the confirm a separate press.
  f.frame(DOWN);
  f.frame();
  f.frame(SHOT);
  EXPECT_FALSE(f.registered());
  const auto& g = f.w().state.globals;
  EXPECT_EQ(g.playback_speed, 1);
  EXPECT_NE(g.flags & FLAG_REPLAY, 0u);
  EXPECT_EQ(g.stage_index, 5u);
}

TEST(ReplayPage, AReplayWithoutStagesIsRefusedAndTheListStays) {
  std::vector<std::pair<base::log::Level, std::string>> records;
  // The hook writes into a local vector by reference, so it is removed again before the checks
  // run. Filtering on the target keeps messages of other modules out of the count of one expected
  // below.
  base::log::set_record_hook([&](base::log::Level l, std::string_view target, std::string_view message) {
    if (target == "velk_core::menulist") records.emplace_back(l, std::string(message));
  });
  MenuFixture f;
  f.t.host->saves["replay/vlk_01.rpy"] = replay_with_stages({});
  open_replays(f);
  ASSERT_EQ(f.menu().replays.size(), 1u);
  f.frame(SHOT);
  base::log::set_record_hook({});
  EXPECT_EQ(f.menu().replay_level, 1);
  EXPECT_FALSE(f.menu().chosen_replay);
  EXPECT_NE(f.w().state.globals.next_scene, SCENE_QUIT);
  EXPECT_TRUE(f.registered());
  EXPECT_EQ(f.sounds.back(), 41u);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].first, base::log::Level::Error);
  EXPECT_EQ(records[0].second, "リプレイデータが異常");
}

// The title's spell-practice entry, unlocked by the cheat switch, and the
// first eight frames of the stage page.
void open_spell_practice(MenuFixture& f) {
  f.open();
  f.idle(20);
  f.menu().cursor = 2;
  f.frame(SHOT);
  ASSERT_EQ(f.menu().mode, MENU_SPELL_STAGE);
  f.idle(9);
}

CoreOptions cheat() {
  CoreOptions o;
  // The switch opens the practice entry and all twelve shot types, but it does not make a card
  // playable: an unmet card is still refused in the tests below.
  o.unlock = true;
  return o;
}

TEST(SpellPractice, StagePageMovesRowsAndShotTypesAndOpensTheCardList) {
  MenuFixture f(cheat());
  // An index beyond the ten rows opens on the last one, row 9, from which DOWN wraps to row 0.
  // Confirming later overwrites stage_index with the chosen row.
  f.w().state.globals.stage_index = 12;
  open_spell_practice(f);
  MainMenu& m = f.menu();
  EXPECT_EQ(m.list_mode, 16);
  EXPECT_EQ(m.page_vms.size(), 3u);
  EXPECT_EQ(m.practice_row, 9);
  f.frame(DOWN);
  EXPECT_EQ(m.practice_row, 0);
  f.frame();
  f.frame(LEFT);
  EXPECT_EQ(m.cursor, 11);  // twelve shot types with the cheat
  f.idle(9);
  EXPECT_EQ(f.w().state.globals.shot_type, 11);
  f.frame(SHOT);
  EXPECT_EQ(m.mode, MENU_SPELL_CARDS);
  EXPECT_EQ(f.w().state.globals.stage_index, 0u);
  EXPECT_EQ(m.list_mode, 17);
  EXPECT_EQ(m.page_vms.size(), 15u);
  EXPECT_EQ(m.detail_vms.size(), 7u);
  f.idle(9);
  f.frame(BOMB);
  EXPECT_EQ(m.mode, MENU_SPELL_STAGE);
  EXPECT_EQ(f.w().state.globals.practice_card, 0u);
}

TEST(SpellPractice, LastWordCardsNeedTheirUnlockAndKnownCardsStartPractice) {
  struct Case {
    std::size_t card;
    bool unlocked;
    bool met;
    bool starts;
    std::int32_t difficulty;
    std::uint64_t stage;
  };
  // Rows that do not start leave difficulty and stage at 0, and these are not compared. Cards from
  // 205 up depend on the unlock table, lower ones on having been met. Card 207 starts on stage 2
  // and card 213 on stage 8, both at difficulty 1.
  for (const Case c : {Case{207, false, false, false, 0, 0}, Case{207, true, false, true, 1, 2},
                       Case{213, true, false, true, 1, 8}, Case{191 + 3, false, false, false, 0, 0},
                       Case{191 + 3, false, true, true, 4, 8}}) {
    MenuFixture f(cheat());
    auto& g = f.w().state.globals;
    if (c.met) g.score.spell_cards[c.card].counters[0][1][12] = 1;
    // The list opens on the card held in practice_card, provided the stage row contains it: 207 is
    // in row 9 at position 207 - 205 = 2, and 194 in row 8 at 194 - 191 = 3.
    g.practice_card = static_cast<std::uint16_t>(c.card);
    g.stage_index = c.card >= 205 ? 9 : 8;
    open_spell_practice(f);
    f.frame(SHOT);
    MainMenu& m = f.menu();
    ASSERT_EQ(m.mode, MENU_SPELL_CARDS);
    // The unlock table is rebuilt as the list opens; the case's entry is set after it.
    if (c.card >= 205) g.score.last_word_unlocks[c.card - 205] = c.unlocked ? static_cast<std::uint8_t>(c.card) : 0;
    EXPECT_EQ(m.card_cursor, static_cast<std::int32_t>(c.card - (c.card >= 205 ? 205 : 191)));
    f.idle(9);
    f.frame(SHOT);
    EXPECT_EQ(!f.registered(), c.starts) << c.card;
    if (!c.starts) {
      EXPECT_EQ(f.sounds.back(), 41u);
      continue;
    }
    EXPECT_EQ(g.difficulty, c.difficulty);
    EXPECT_EQ(g.stage_index, c.stage);
    EXPECT_NE(g.flags & FLAG_SPELL_PRACTICE, 0u);
    EXPECT_EQ(g.next_scene, SCENE_PLAY);
  }
}

TEST(SpellPractice, CardCursorPagesAndKeepsTheDetailHiddenUntilItRests) {
  MenuFixture f(cheat());
  f.w().state.globals.stage_index = 7;  // 44 cards: pages of 15, 15 and 14
  open_spell_practice(f);
  f.frame(SHOT);
  MainMenu& m = f.menu();
  f.idle(9);
  struct Step {
    std::uint16_t key;
    std::int32_t cursor;
    std::int32_t page;
  };
  // A page change keeps the row within the page: from 43, row 13 of the last page, RIGHT wraps to
  // 13, then goes to 28 and 43. After UP to 42 the row is 12, so RIGHT lands on 12.
  for (const Step s : {Step{LEFT, 43, 2}, Step{RIGHT, 13, 0}, Step{RIGHT, 28, 1}, Step{RIGHT, 43, 2},
                       Step{UP, 42, 2}, Step{RIGHT, 12, 0}, Step{UP, 11, 0}}) {
    f.frame(s.key);
    EXPECT_EQ(m.card_cursor, s.cursor);
    EXPECT_EQ(m.card_page, s.page);
    f.frame();
  }
  EXPECT_EQ(m.page_vms[11].color, 0xFFFFFFFFu);
  EXPECT_EQ(m.page_vms[10].color, 0xFF606060u);
  // One idle frame already followed the last key press, so the detail is seen hidden after 1 to 16
  // idle frames. It is checked opaque after the eighteenth; any cursor move in between would
  // restart the wait.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(m.detail_vms[0].color >> 24, 0u) << i;
    f.frame();
  }
  f.frame();
  EXPECT_EQ(m.detail_vms[0].color >> 24, 0xFFu);
  // Rows and details are drawn at their sprites' own sizes.
  const AnmSprite& row = f.w().state.anm.loaded(RESULT_TEXT_ANM_SLOT)->sprites[2];
  EXPECT_EQ(m.page_vms[0].sprite_size, (std::array<float, 2>{row.width, row.height}));
  EXPECT_GT(m.detail_vms[0].sprite_size[0], 0.0f);
}

}  // namespace
}  // namespace velk::core
