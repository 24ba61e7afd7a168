// Task kind 10: the set-up per stage and carried state, the boss gauge, the
// notices, the stage clear with its bonus and tally, the commands and the
// text lines of the draw step.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "overlay_fixture.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/session/stage.hpp"

namespace velk::core {
namespace {

// Tests the HUD by writing world state, running one calc or draw step of its task and reading back
// panel fields, queued sounds and text lines. Calc counts as one frame: it consumes the dialogue
// box's commands and the player's events, and moves the boss gauge, the notices and the tally
// clock. Draw turns that state into text lines, and also plays the boss timer's ticks. The fixture
// empties the text list before each draw, so a text check sees only the latest one. Sounds stay
// queued between steps unless a test clears them.
bool se_queued(const WorldState& s, std::uint32_t id) {
  for (std::size_t i = 0; i < s.se_queue.size(); ++i) {
    if (s.se_queue[i].id == id) return true;
  }
  return false;
}

TEST(Hud, SetUpBuildsAFreshPanelAndTheStageDialogue) {
  OverlayFixture f;
  Hud& h = f.hud();
  ASSERT_EQ(h.sidebar_vms.size(), 16u);
  ASSERT_EQ(h.title_vms.size(), 4u);
  EXPECT_TRUE(h.title_vms[3].script);
  EXPECT_EQ(h.rank_vm.sprite, 284);  // difficulty 1
  EXPECT_EQ(h.tally_state, 2);
  EXPECT_EQ(h.fresh, 1);
  EXPECT_EQ(h.clock_vm.owner_tag, -1);
  for (const Notice& n : h.notices) EXPECT_EQ(n.kind, NOTICE_EMPTY);
  EXPECT_EQ(f.s().wait_frames, 16u);
  EXPECT_EQ(f.s().hud_refresh_lives, 2);
  // The first stage's portraits: two player faces and one stage face.
  for (std::uint64_t slot : {10, 12, 13, 14, 16, 17, 18}) EXPECT_NE(f.s().anm.loaded(slot), nullptr) << slot;
  EXPECT_EQ(f.s().anm.loaded(19), nullptr);
  ASSERT_TRUE(f.box().script);
  EXPECT_EQ(f.box().entry, -1);
  EXPECT_EQ(f.box().stage_index, 0u);
}

// A title is chosen from the practised card when the panel is created. With keep_music set, cards
// 5 and 223 give no title at all, while card 145 still gives sprite 5.
TEST(Hud, SpellPracticeShowsTheCardsMusicTitle) {
  struct Case {
    std::uint16_t card;
    bool keep_music;
    std::optional<std::uint64_t> sprite;  // of the first title VM; none: no script
  };
  for (const Case c : {Case{5, false, 4}, Case{14, false, 3}, Case{145, false, 5}, Case{145, true, 5},
                       Case{5, true, std::nullopt}, Case{223, false, 3}, Case{223, true, std::nullopt}}) {
    // The fixture leaves the HUD out because create reads the practice flag, the card and
    // keep_music, which must be in place first.
    OverlayFixture f(false);
    f.s().globals.flags |= FLAG_SPELL_PRACTICE;
    f.s().globals.practice_card = c.card;
    f.s().globals.keep_music = c.keep_music;
    auto made = Hud::create(*f.t, true);
    ASSERT_TRUE(made) << made.error().display();
    const Hud& h = f.hud();
    EXPECT_EQ(h.title_vms[0].script.has_value(), c.sprite.has_value()) << c.card;
    if (c.sprite) {
      EXPECT_EQ(h.title_vms[0].sprite, *c.sprite) << c.card;
    }
    // Practice uses only the first title VM, whereas the normal stage start gives the fourth one a
    // script.
    for (std::size_t k = 1; k < h.title_vms.size(); ++k) EXPECT_FALSE(h.title_vms[k].script.has_value()) << c.card;
  }
}

TEST(Hud, RankBadgeByDifficulty) {
  // The badge is sprite 283 plus the difficulty, capped at 287, so difficulties 4 and 5 share a
  // badge.
  for (auto [difficulty, sprite] : {std::pair{0, 283}, std::pair{3, 286}, std::pair{4, 287}, std::pair{5, 287}}) {
    OverlayFixture f(true, difficulty);
    EXPECT_EQ(f.hud().rank_vm.sprite, sprite) << difficulty;
  }
}

// Stage change is a handover in two steps: on_remove moves the panel into saved_hud, and create
// with false takes it back and empties saved_hud. Create with true ignores the saved panel and
// starts from zero.
TEST(Hud, TheNextStageTakesThePanelOverAndBreaksThePictureIntoTiles) {
  OverlayFixture f;
  // These values differ from those of a new panel, so finding them after create proves they were
  // carried over.
  f.hud().clear_bonus = 1234;
  f.hud().last_boss_seconds = 7;
  f.s().enemies->boss_seconds = 9;
  f.hud().sidebar_vms[3].position = {1, 2, 3};
  f.t->task_code[TaskKind::Hud].on_remove(*f.t, TaskKey{TaskKind::Hud, 0}, Chain::Calc, 0);
  ASSERT_TRUE(f.s().saved_hud);
  // The HUD object itself still exists after on_remove; its sidebar VMs have gone into the saved
  // panel.
  EXPECT_TRUE(f.hud().sidebar_vms.empty());
  EXPECT_EQ(f.s().anm.loaded(10), nullptr);
  EXPECT_EQ(f.s().anm.loaded(16), nullptr);

  ASSERT_TRUE(Hud::create(*f.t, false));
  Hud& h = f.hud();
  EXPECT_FALSE(f.s().saved_hud);
  ASSERT_EQ(h.sidebar_vms.size(), 16u);
  EXPECT_EQ(h.sidebar_vms[3].position, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(h.clear_bonus, 1234);
  EXPECT_EQ(h.last_boss_seconds, 7);
  // Taking the panel over leaves the enemy manager's own seconds alone, so 7 and 9 stay different.
  EXPECT_EQ(f.s().enemies->boss_seconds, 9);
  // The picture becomes 14 rows of 12 tiles, stored row by row, hence the index row * 12 + column
  // below.
  ASSERT_EQ(h.tile_vms.size(), 168u);
  EXPECT_EQ(h.tiles_left, 168);
  EXPECT_EQ(h.stage_capture_vm.owner_tag, 1);
  // Row 1, column 2: odd, the second tile script.
  const AnmVm& tile = h.tile_vms[1 * 12 + 2];
  EXPECT_EQ(tile.script->index, 4u);
  // Tiles are 32 pixels apart and placed by their centre: column 2 gives 2 * 32 + 15.5 = 79.5, and
  // row 1 gives 32 + 15.5 = 47.5.
  EXPECT_EQ(tile.position[0], 79.5f);
  EXPECT_EQ(tile.position[1], 47.5f);
  EXPECT_EQ(tile.int_vars[4], 5);
  // Column 2 starts 64 pixels into a texture 512 wide, so each tile shows its own part of the
  // picture.
  EXPECT_EQ(tile.uv_offset[0], 64.0f / 512.0f);

  // A fresh start drops what was carried.
  f.t->task_code[TaskKind::Hud].on_remove(*f.t, TaskKey{TaskKind::Hud, 0}, Chain::Calc, 0);
  ASSERT_TRUE(Hud::create(*f.t, true));
  EXPECT_FALSE(f.s().saved_hud);
  EXPECT_TRUE(f.hud().tile_vms.empty());
  EXPECT_EQ(f.hud().clear_bonus, 0);
}

// The base sum is graze * 50 + clear + points * 5000 + night * 100, here 1010800 on the first
// stage. Difficulty and starting lives then scale it: difficulty 0 halves it to 505400, and six
// starting lives leave a twentieth, 50540. Stage 7 also adds 2000000 for each clock step below 12
// and takes off as much for each step above, so 13 steps cost 2000000. Practice drops the extra
// for lives and bombs.
TEST(Hud, ClearBonusFormula) {
  struct Case {
    std::uint64_t stage;
    std::int32_t difficulty;
    std::uint8_t start_lives;
    std::int32_t clock_steps;
    bool practice;
    std::int32_t expected;
  };
  // graze 10, points 2, night 3, clear of the stage; lives 2, bombs 1 on the final stages.
  const Case cases[] = {
      {0, 1, 2, 0, false, 500 + 1000000 + 10000 + 300},
      {0, 0, 2, 0, false, (500 + 1000000 + 10000 + 300) / 2},
      {0, 2, 2, 0, false, (500 + 1000000 + 10000 + 300) * 12 / 10},
      {0, 3, 2, 0, false, (500 + 1000000 + 10000 + 300) * 15 / 10},
      {0, 5, 2, 0, false, (500 + 1000000 + 10000 + 300) * 2},
      {0, 1, 3, 0, false, (500 + 1000000 + 10000 + 300) * 5 / 10},
      {0, 1, 6, 0, false, (500 + 1000000 + 10000 + 300) / 20},
      {6, 1, 2, 0, false, 500 + 4000000 + 10000 + 300 + 5000000 + 500000},
      {6, 1, 2, 0, true, 500 + 4000000 + 10000 + 300},
      {7, 1, 2, 0, false, 500 + 6000000 + 10000 + 300 + 5000000 + 500000 + 24000000},
      {7, 1, 2, 12, false, 500 + 6000000 + 10000 + 300 + 5000000 + 500000},
      {7, 1, 2, 13, false, 500 + 6000000 + 10000 + 300 + 5000000 + 500000 - 2000000},
  };
  OverlayFixture f(false);
  f.player().run.lives = 2.5f;
  f.player().run.bombs = 1.0f;
  for (const Case& c : cases) {
    // A new Hud for each case keeps tally values from leaking between cases; the function gets the
    // panel as an argument, so the world needs none.
    Hud h;
    h.tally_stage = c.stage;
    h.tally_clear = std::array<std::int32_t, 9>{1000000, 1500000, 2000000, 2500000, 2500000, 3000000, 4000000, 6000000, 6660000}[c.stage];
    h.tally_graze = 10;
    h.tally_points = 2;
    h.tally_night = 3;
    f.s().globals.difficulty = c.difficulty;
    f.s().globals.config_record[28] = c.start_lives;
    // The whole flag word is overwritten, so a practice case does not affect the one after it.
    f.s().globals.flags = c.practice ? 1u : 0u;
    f.player().clock_steps = c.clock_steps;
    EXPECT_EQ(hud_clear_bonus(h, *f.t), c.expected) << "stage " << c.stage << " difficulty " << c.difficulty;
  }
}

// Command 3 starts the tally. tally_state goes from 2 (none) to 1 on the frame of the command, and
// to 0 once the bonus is paid a frame later.
TEST(Hud, StageClearPaysTheBonusAndCountsTheClock) {
  OverlayFixture f;
  Player& p = f.player();
  p.run.stage_stars = 5;
  p.run.star_quota = 10;  // short of the goal: the clock moves two steps
  p.run.stage_graze = 4;
  p.run.score = 100;
  f.s().globals.shot_type = 3;
  f.s().globals.config_record[28] = 2;
  p.run.bombs = 2.0f;
  f.box().commands.push_back({3, 0, 0, 0});
  // The generator state is kept to show that the extra bomb draws random numbers, which shifts
  // every later draw from the same generator.
  const std::uint16_t seed = f.s().rng.state;
  f.calc(TaskKind::Hud);
  Hud& h = f.hud();
  EXPECT_EQ(p.clock_steps, 2);
  EXPECT_EQ(p.run.bombs, 3.0f);  // shot type 3 gets a bomb, spending four draws
  EXPECT_NE(f.s().rng.state, seed);
  EXPECT_TRUE(se_queued(f.s(), 35));
  // The clock holds minutes after noon: 660 is PM11:00 and 720 is AM 0:00. Two steps of 30 minutes
  // make up the difference.
  EXPECT_EQ(h.clock_from, 660);
  EXPECT_EQ(h.clock_to, 720);
  EXPECT_EQ(h.tally_state, 1);
  EXPECT_EQ(h.clear_vm.owner_tag, 3);
  EXPECT_EQ(h.shard_vms.size(), 8u);
  EXPECT_NE(f.s().globals.flags & (1u << 9), 0u);

  f.calc(TaskKind::Hud);  // the bonus is paid on the next frame
  EXPECT_EQ(h.tally_state, 0);
  // Graze 4 * 50 = 200 and 5 stars * 100 = 500. Difficulty 1 with two starting lives leaves the
  // sum unscaled.
  EXPECT_EQ(h.clear_bonus, 200 + 1000000 + 500);
  EXPECT_EQ(p.run.score, 100 + 1000700);
  // The clock waits 60 frames, then counts a minute a frame, four with shot held.
  for (int i = 0; i < 59; ++i) f.calc(TaskKind::Hud);
  EXPECT_EQ(h.clock_shown, 660);
  f.calc(TaskKind::Hud);
  EXPECT_EQ(h.clock_shown, 661);
  f.calc(TaskKind::Hud, 0x0001);
  EXPECT_EQ(h.clock_shown, 665);
  EXPECT_EQ(f.s().globals.flags & (1u << 6), 0u);
  // From 665 there are 55 minutes left, so 60 frames are enough even at one a frame, and the
  // result shows that the count stops at clock_to. Bit 6 is set only once the clock has arrived.
  for (int i = 0; i < 60; ++i) f.calc(TaskKind::Hud, 0x0100);
  EXPECT_EQ(h.clock_shown, 720);
  EXPECT_NE(f.s().globals.flags & (1u << 6), 0u);

  f.draw(TaskKind::Hud);
  EXPECT_EQ(f.text_at(120, 96), "Stage Clear");
  // Tally amounts are printed with one more zero than is stored: 1000000 reads 10000000, and the
  // total 1000700 reads 10007000.
  EXPECT_EQ(f.text_at(120, 128), "Clear =  10000000");
  EXPECT_EQ(f.text_at(120, 208), "over-80% =   0.00%");
  EXPECT_EQ(f.text_at(120, 256), "Normal Rank  *1.0");
  EXPECT_EQ(f.text_at(120, 288), "Total =  10007000");
  EXPECT_EQ(f.text_at(120, 328), "PM11:00");
  EXPECT_EQ(f.text_at(253, 328), "AM 0:00");
}

// On the last stage index the clear sprite gets interrupt 1 and no shards are made, unlike the
// first stage with its eight shards.
TEST(Hud, StageClearOfTheLastStages) {
  OverlayFixture f;
  f.s().globals.stage_index = 8;
  f.box().commands.push_back({3, 0, 0, 0});
  f.calc(TaskKind::Hud);
  EXPECT_EQ(f.player().clock_steps, 4);
  EXPECT_EQ(f.player().run.extend_index, -1);
  EXPECT_EQ(f.hud().clear_vm.pending_interrupt, 1);
  EXPECT_TRUE(f.hud().shard_vms.empty());
  EXPECT_EQ(f.hud().tally_clear, 6660000);
}

TEST(Hud, CommandsOfTheDialogue) {
  OverlayFixture f;
  // The stage is optional in the world state and must exist before calc, because a command writes
  // route_value into it.
  f.s().stage.emplace();
  // All commands up to the end marker run in a single calc, in list order.
  f.box().commands = {{4, 0, 0, 0}, {5, 0x7, 0, 0}, {6, 12, 0, 0}, {8, 0, 0, 5}, {2, 0, 0, 0}, {9, 0, 0, 0}, {6, 13, 0, 0}};
  f.calc(TaskKind::Hud);
  const std::uint32_t flags = f.s().globals.flags;
  EXPECT_EQ((flags >> 5) & 3u, 2u);
  // The operand is 7, but this field is two bits wide, so 3 is read back.
  EXPECT_EQ((flags >> 11) & 3u, 3u);
  EXPECT_TRUE(se_queued(f.s(), 12));
  EXPECT_FALSE(se_queued(f.s(), 13));  // after the end marker
  EXPECT_EQ(f.s().stage->route_value, 5u);
  ASSERT_EQ(f.s().effects.screen_requests.size(), 1u);
  EXPECT_EQ(f.s().effects.screen_requests[0].param0, 442);
  EXPECT_EQ(f.s().effects.screen_requests[0].draw_priority, 21);
  EXPECT_EQ(f.s().wait_frames, 442u);

  // Music: the title sprite and the slot; a fade of four seconds at half speed is eight.
  f.box().commands = {{0, 0, 2, 0}, {1, 0, 0, 0}};
  f.s().anm.speed = 0.5f;
  f.calc(TaskKind::Hud);
  EXPECT_EQ(f.hud().title_vms[3].sprite, 5);
  EXPECT_EQ(f.s().sound.fade_request.seconds, 8);
}

// The gauge state runs 0 hidden, 1 appearing, 2 shown, 3 leaving. Calc sends interrupt 1 or 2 to
// the sprite and moves on from states 1 and 3 only when the sprite reports that it is waiting
// again.
TEST(Hud, BossGaugeRisesAndFallsUntilTheSpriteSignals) {
  OverlayFixture f;
  Hud& h = f.hud();
  EnemyManager& m = *f.s().enemies;
  AnmVm& gauge = h.sidebar_vms[12];
  gauge.script.reset();  // the test gives the sprite's signal itself
  gauge.flags &= ~anm_flag::WAITING_INTERRUPT;
  m.boss_present = 1;
  m.boss_life_ratio = 1.0f;
  f.calc(TaskKind::Hud);
  EXPECT_EQ(h.boss_gauge_state, 1);
  EXPECT_EQ(gauge.pending_interrupt, 1);
  f.calc(TaskKind::Hud);
  EXPECT_EQ(h.boss_gauge_alpha, 4);
  EXPECT_EQ(h.boss_gauge_shown, 0.0f);  // appearing: the gauge waits for the signal
  gauge.flags |= anm_flag::WAITING_INTERRUPT;
  f.calc(TaskKind::Hud);
  EXPECT_EQ(h.boss_gauge_state, 2);
  // The signal and the first rise fall in the same frame: the fill grows by 0.01 towards the life
  // ratio of 1.
  EXPECT_FLOAT_EQ(h.boss_gauge_shown, 0.01f);
  h.boss_gauge_shown = 0.5f;
  m.boss_life_ratio = 0.2f;
  gauge.flags &= ~anm_flag::WAITING_INTERRUPT;
  m.boss_present = 0;
  f.calc(TaskKind::Hud);
  EXPECT_EQ(h.boss_gauge_state, 3);
  EXPECT_EQ(gauge.pending_interrupt, 2);
  // The fill falls faster than it rises, by 0.02 a frame, and still moves in the frame in which
  // the boss disappears.
  EXPECT_FLOAT_EQ(h.boss_gauge_shown, 0.48f);
  gauge.flags |= anm_flag::WAITING_INTERRUPT;
  f.calc(TaskKind::Hud);
  EXPECT_EQ(h.boss_gauge_state, 0);
  EXPECT_EQ(h.boss_gauge_shown, 0.0f);
}

TEST(Hud, NoticesSlideInAndALaterOneOfTheSameKindWins) {
  OverlayFixture f;
  Player& p = f.player();
  // An event packs its kind into the low byte and its value into the upper 32 bits. Each kind has
  // one notice slot, so 222 replaces 111 within the same calc.
  p.events = {0 | (std::uint64_t{111} << 32), 0 | (std::uint64_t{222} << 32), 1 | (5u << 8)};
  f.calc(TaskKind::Hud);
  Hud& h = f.hud();
  EXPECT_TRUE(p.events.empty());
  EXPECT_EQ(h.notices[0].value, 222);
  EXPECT_EQ(h.notices[0].x, 416.0f);
  EXPECT_EQ(f.s().wait_frames, 2u);
  for (int i = 0; i < 15; ++i) f.calc(TaskKind::Hud);
  // The slide covers 312 pixels in 30 frames; halfway, x is 416 - 156 = 260.
  EXPECT_EQ(h.notices[0].x, 416.0f - 312.0f * 15.0f / 30.0f);
  f.draw(TaskKind::Hud);
  // The lookup compares coordinates exactly, so the notice's own x is passed instead of a rounded
  // literal.
  const TextLine* bonus = f.line_at(h.notices[0].x, 48);
  ASSERT_NE(bonus, nullptr);
  EXPECT_EQ(std::string(bonus->text.begin(), bonus->text.end()), " BONUS      222");
  EXPECT_EQ(bonus->banner, 1);
  const TextLine* failed = f.line_at(h.notices[1].x, 168);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->scale_x, 0.9f);
  // This makes 216 frames since the events, past the 180 of kind 1 but short of the 250 of kind 0;
  // the next 40 bring it to 256.
  for (int i = 0; i < 200; ++i) f.calc(TaskKind::Hud);
  EXPECT_EQ(h.notices[1].kind, NOTICE_EMPTY);  // 180 frames
  EXPECT_EQ(h.notices[0].kind, 0);
  for (int i = 0; i < 40; ++i) f.calc(TaskKind::Hud);
  EXPECT_EQ(h.notices[0].kind, NOTICE_EMPTY);  // 250 frames

  p.events = {2 | (std::uint64_t{123456} << 32)};
  f.calc(TaskKind::Hud);
  f.draw(TaskKind::Hud);
  EXPECT_EQ(f.text_at(105, 80), "Spell Card Bonus!");
  const TextLine* value = f.line_at(126, 96);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->scale_x, 2.0f);

  // A kind without a notice ends the process. The death test runs the calc in a child process, so
  // the event stays queued here and this check has to come last.
  p.events = {3};
  EXPECT_DEATH(f.calc(TaskKind::Hud), "notice kind");
}

// The timer is capped at 99 and changes colour as time runs down. A tick needs both a new second
// and a value below 10: 20 to 19 is silent, 10 to 9 plays sound 29, and 3 to 2 plays sound 38.
TEST(Hud, BossTimerTextColourAndTicks) {
  struct Case {
    std::int32_t seconds;
    std::int32_t last;
    const char* text;
    std::uint32_t rgb;
    std::int32_t sound;  // -1 none
  };
  const Case cases[] = {
      {150, 150, "99", 0xA0D0FF, -1}, {-3, 0, "-03", 0xFF4040, 38}, {2, 3, "02", 0xFF4040, 38},
      {9, 10, "09", 0xE080C0, 29},    {19, 20, "19", 0xA080FF, -1}, {12, 12, "12", 0xA080FF, -1},
  };
  for (const Case& c : cases) {
    OverlayFixture f;
    f.s().enemies->boss_present = 1;
    f.s().enemies->boss_seconds = c.seconds;
    f.hud().last_boss_seconds = c.last;
    f.hud().boss_gauge_alpha = 0x80;
    // The queue is emptied so that its size counts only what the draw step adds.
    f.s().se_queue.clear();
    f.draw(TaskKind::Hud);
    const TextLine* l = f.line_at(384, 16);
    ASSERT_NE(l, nullptr) << c.seconds;
    EXPECT_EQ(std::string(l->text.begin(), l->text.end()), c.text);
    // The gauge's alpha of 0x80 becomes the top byte of the text colour, so the timer fades
    // together with the gauge.
    EXPECT_EQ(l->colour, swap_red_blue(0x80000000u | c.rgb)) << c.seconds;
    // Draw stores the second it has shown, which keeps a tick from repeating on later frames of
    // the same second.
    EXPECT_EQ(f.hud().last_boss_seconds, c.seconds);
    EXPECT_EQ(f.s().se_queue.size(), c.sound < 0 ? 0u : 1u) << c.seconds;
    if (c.sound >= 0) {
      EXPECT_TRUE(se_queued(f.s(), static_cast<std::uint32_t>(c.sound)));
    }
  }
}

TEST(Hud, PanelLinesAndMarks) {
  OverlayFixture f;
  Player& p = f.player();
  // Each value lies beyond what its field can show: the score stops at nine nines, the continues
  // at a single 9, and power drops its fraction, reading MAX only from 128.
  p.run.shown_score = 1234567890;
  p.run.continues_used = 12;
  p.run.power = 127.9f;
  p.run.lives = 12.0f;
  p.run.bombs = 0.0f;
  // A marker position: with no bombs the mark's sprite is not drawn, so draw must leave it where
  // it is.
  f.hud().sidebar_vms[11].position = {5, 6, 7};
  f.draw(TaskKind::Hud);
  EXPECT_EQ(f.text_at(488, 56), "999999999");
  EXPECT_EQ(f.text_at(605, 56), "9");
  EXPECT_EQ(f.text_at(488, 136), "127");
  EXPECT_EQ(f.hud().sidebar_vms[10].position, (std::array<float, 3>{600, 88, 0.46f}));
  EXPECT_EQ(f.hud().sidebar_vms[11].position, (std::array<float, 3>{5, 6, 7}));
  p.run.power = 128.0f;
  f.draw(TaskKind::Hud);
  EXPECT_EQ(f.text_at(488, 136), "MAX");
  // Nothing is written while the stage changes.
  f.s().globals.stage_hold = true;
  f.draw(TaskKind::Hud);
  EXPECT_TRUE(f.s().text_list.empty());
}

// Links between enemies may form a loop, so the walk is bounded by a cap and not by reaching an
// end. Dead enemies are passed through without being counted, which gives 0 on the first draw.
TEST(Hud, LinkedEnemyWalkEndsOnALoop) {
  OverlayFixture f;
  EnemyManager& m = *f.s().enemies;
  m.boss_present = 1;
  m.boss_slots[0] = {1, 0};
  // 0 -> 1 -> 2 -> 1 ...: a loop through two dead enemies.
  m.at(0).next = 1;
  m.at(1).next = 2;
  m.at(2).next = 1;
  m.at(0).child_count = 3;
  for (std::uint16_t i : {1, 2}) m.at(i).flags &= ~enemy_flag::ALIVE;
  f.draw(TaskKind::Hud);  // returns
  const RingPopup& r = f.s().ascii_layer.ring[0];
  ASSERT_TRUE(r.glyphs);
  EXPECT_EQ(*r.glyphs, number_glyphs_pair(0, 3));
  // Live enemies on the loop count up to the cap.
  for (std::uint16_t i : {1, 2}) m.at(i).flags |= enemy_flag::ALIVE;
  f.draw(TaskKind::Hud);
  // Only two enemies are on the loop; 481 comes from counting them again and again until the cap.
  // The second draw writes to the next ring entry.
  EXPECT_EQ(*f.s().ascii_layer.ring[1].glyphs, number_glyphs_pair(481, 3));
}

}  // namespace
}  // namespace velk::core
