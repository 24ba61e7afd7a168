/*
 * Drives the replay manager in a small test world through recording, playback and fast-forward,
 * and checks the steps around it: starting a playback, taking a finished recording and the direct
 * start of an ending. The manager tests fill the globals, install the manager and then either step
 * its phase 0 by hand or run whole updates. The stage, seeds and replay are read when the manager
 * is created, so they must be set before that, while flags and input may change between steps.
 * Recording writes into globals.replay and playback reads from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velk/base/log.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/gamemgr.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {
namespace {

using testing::make_test_world;
using testing::TestWorld;

// Bit 9 of globals.flags, 0x200. Set during a recording, it lets three more frames in and then
// ends it; during playback it stops the reading at once.
constexpr std::uint32_t STAGE_CLEARED = 1u << 9;

// Installs the replay manager of a stage into a game manager, as the game
// manager's start does.
ReplayState& start_manager(TestWorld& t, bool playback, const RunState& run = {}) {
  auto setup = create_replay_manager(*t, playback, run);
  EXPECT_TRUE(setup);
  // An existing game manager is reused, so a second call starts the next stage of the same run.
  // The emplace below destroys the former ReplayState, so go on with the newest reference only.
  GameManager& gm = t->state.game_manager ? *t->state.game_manager : t->state.game_manager.emplace();
  return gm.replay.emplace(setup->state);
}

// Calls the callback of one phase directly, without the chain and its other entries, so one call
// is one pass. Phase 0 is the recording entry at priority 17 or the play entry at priority 6;
// phase 1 is the playback entry at priority 18.
TaskStatus step(TestWorld& t, std::uint8_t phase) { return t->dispatch_calc(TaskKind::ReplayManager, 0, phase); }

// Lists priority and phase of the manager's own entries in chain order, which is the order they
// run in.
std::vector<std::pair<std::uint16_t, std::uint8_t>> replay_entries(const World& w) {
  std::vector<std::pair<std::uint16_t, std::uint8_t>> out;
  for (const TaskEntry& e : w.state.tasks.calc_chain)
    if (e.kind == TaskKind::ReplayManager) out.emplace_back(e.priority, e.phase);
  return out;
}

// Builds a replay in which one slot alone has data. The words in inputs are fed first; tail holds
// loose bytes that playback pairs into further words.
formats::Replay replay_with_stage(std::uint64_t slot, std::vector<std::uint16_t> inputs,
                                  std::vector<std::uint8_t> tail = {}) {
  formats::Replay r;
  r.info = formats::ReplayInfo::for_recording({}).encode();
  formats::ReplayStage s;
  s.inputs = std::move(inputs);
  s.tail = std::move(tail);
  r.stages[slot] = std::move(s);
  return r;
}

TEST(ReplayHeader, RunValuesRoundTripThroughTheStageHeader) {
  RunState run;
  run.point_items = 321;
  run.graze = 4567;
  run.extend_index = 2;
  run.next_extend = 250;
  run.point_value = 123450;
  run.gauge = -1234;
  run.power = 300.0f;  // clamped to a byte
  run.lives = 4.0f;
  run.bombs = 2.0f;
  run.restored_byte = 9;
  run.restored_value = 77;
  run.time_count = -3;
  const formats::ReplayStageHeader h = stage_header_from_run(run, 0xBEEF, 0x1234);
  // 0xBEEF is above 0x7FFF, so the header's signed field holds a negative number with the same
  // bits. The level below keeps the low byte of 0x1234.
  EXPECT_EQ(h.rng_state, static_cast<std::int16_t>(0xBEEF));
  EXPECT_EQ(h.level, 0x34);
  EXPECT_EQ(h.power, 255);
  // The score is not taken from the run here; it is stored later, when another stage starts or the
  // replay is taken.
  EXPECT_EQ(h.score, 0);

  const auto decoded = formats::ReplayStageHeader::decode(h.encode());
  RunState back;
  restore_run_from_stage_header(decoded, back);
  // The header has one byte for power, so 300 comes back as 255 and the expected run is adjusted
  // before comparing.
  run.power = 255.0f;
  EXPECT_EQ(back.point_items, run.point_items);
  EXPECT_EQ(back.graze, run.graze);
  EXPECT_EQ(back.extend_index, run.extend_index);
  EXPECT_EQ(back.next_extend, run.next_extend);
  EXPECT_EQ(back.point_value, run.point_value);
  EXPECT_EQ(back.gauge, run.gauge);
  EXPECT_EQ(back.power, run.power);
  EXPECT_EQ(back.lives, run.lives);
  EXPECT_EQ(back.bombs, run.bombs);
  EXPECT_EQ(back.restored_byte, run.restored_byte);
  EXPECT_EQ(back.restored_value, run.restored_value);
  EXPECT_EQ(back.time_count, run.time_count);
}

TEST(ReplayRecording, RecordsOnlyRunningFramesAndThreeAfterAClear) {
  auto t = make_test_world();
  auto& g = t->state.globals;
  g.stage_index = 10;  // slot 1
  g.shot_type = 2;
  g.difficulty = 3;
  g.stage_seed = 0x5A5A;
  // Two different seeds on purpose: the generator's state goes into the manager's seed, while
  // stage_seed goes into the stage header, so a mix-up would show.
  t->state.rng.state = 0x1111;
  t->state.rng.draws_since_mark = 9;
  ReplayState& r = start_manager(t, false);
  EXPECT_EQ(replay_entries(*t), (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{7, 2}, {17, 0}}));
  EXPECT_EQ(r.playing, REPLAY_RECORDING);
  EXPECT_EQ(r.stage_slot, 1u);
  EXPECT_EQ(r.seed, 0x1111);
  EXPECT_EQ(t->state.rng.draws_since_mark, 0u);
  ASSERT_TRUE(g.replay && g.replay->stages[1]);
  const formats::ReplayInfo info = formats::ReplayInfo::decode(g.replay->info);
  EXPECT_EQ(info.shot_type, 2);
  EXPECT_EQ(info.difficulty, 3);
  // The value for a recording outside spell practice; with FLAG_SPELL_PRACTICE set, the practice
  // card's number stands here.
  EXPECT_EQ(info.spell_card, 0xFFFF);
  EXPECT_EQ(formats::ReplayStageHeader::decode(g.replay->stages[1]->header).rng_state, 0x5A5A);
  // A reference to the vector in globals, so it shows each word appended by the steps below.
  const auto& inputs = g.replay->stages[1]->inputs;
  EXPECT_EQ(inputs, std::vector<std::uint16_t>{0});  // frame 1 of a playback sees no input

  // Paused: nothing recorded, nothing followed.
  t->state.input = 0x10;
  EXPECT_EQ(step(t, 0), TaskStatus::Next);
  EXPECT_EQ(inputs.size(), 1u);
  EXPECT_EQ(t->state.replay_input, 0u);

  g.flags = FLAG_RUNNING;
  for (std::uint16_t i = 1; i <= 3; ++i) {
    t->state.input = i;
    step(t, 0);
  }
  // Slow mode: the input is followed but not recorded.
  g.config_record[37] = 1;
  t->state.input = 0x40;
  step(t, 0);
  EXPECT_EQ(t->state.replay_input, 0x40u);
  // 3 is the input of the running frame just before, so following goes on in step although nothing
  // is recorded.
  EXPECT_EQ(t->state.replay_input_prev, 3u);
  g.config_record[37] = 0;
  g.flags |= STAGE_CLEARED;
  for (std::uint16_t i = 4; i <= 9; ++i) {
    t->state.input = i;
    step(t, 0);
  }
  // The leading 0 was put in at the start, 1 to 3 are the running frames and 4 to 6 the three
  // after the clear. The slow frame's 0x40 and the inputs 7 to 9 are left out. The frame count is
  // 6 because it does not include the leading word.
  EXPECT_EQ(inputs, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(r.frames, 6u);
}

TEST(ReplayRecording, FrameRateLogHasOneEntryPerBlockAndOneMore) {
  auto t = make_test_world();
  auto& g = t->state.globals;
  g.replay_fps = 45;
  ReplayState& r = start_manager(t, false);
  g.flags = FLAG_RUNNING;
  const auto& log = g.replay->stages[0]->frame_log;
  std::vector<std::size_t> lengths;
  for (int f = 1; f <= 90; ++f) {
    step(t, 0);
    if (f == 1 || f == 31 || f == 90) lengths.push_back(log.size());
  }
  // A block is 30 frames, so 90 frames give 3 + 1 = 4 entries. Frame 1 already brings the first
  // block's entry and the extra one; frame 31 opens the second block and adds a third.
  EXPECT_EQ(lengths, (std::vector<std::size_t>{2, 3, 4}));
  EXPECT_EQ(log, (std::vector<std::uint8_t>{45, 60, 60, 60}));
  EXPECT_EQ(r.log_pos, 3u);
}

TEST(ReplayRecording, NextStageStoresTheScoreIntoTheLastEarlierStage) {
  auto t = make_test_world();
  auto& g = t->state.globals;
  start_manager(t, false);
  // Leaves slots 1 and 2 empty, so the score must find its way back to slot 0 and not simply to
  // the slot before.
  g.stage_index = 3;
  RunState run;
  run.score = 0x1'2345'6789;  // the low 32 bits are kept
  start_manager(t, false, run);
  ASSERT_TRUE(g.replay->stages[0] && g.replay->stages[3]);
  EXPECT_EQ(formats::ReplayStageHeader::decode(g.replay->stages[0]->header).score, 0x23456789);
  EXPECT_EQ(formats::ReplayStageHeader::decode(g.replay->stages[3]->header).score, 0);
}

TEST(ReplayPlayback, FeedsWordsThenTheTailThenZeros) {
  for (const std::uint8_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    auto t = make_test_world();
    auto& g = t->state.globals;
    std::vector<std::uint16_t> words;
    for (std::uint16_t i = 1; i <= 7; ++i) words.push_back(i);
    // Tail bytes pair up with the low byte first: 0x34, 0x12 gives 0x1234 and 0x78, 0x56 gives
    // 0x5678. The fifth byte has no partner and is dropped.
    g.replay = replay_with_stage(0, words, {0x34, 0x12, 0x78, 0x56, 0x9A});
    g.replay->playback_mode = mode;
    ReplayState& r = start_manager(t, true);
    EXPECT_EQ(r.stride, mode);
    const auto entries = replay_entries(*t);
    if (mode == 0) {
      EXPECT_EQ(entries, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{6, 0}, {18, 1}}));
    } else {
      // Mode 1 adds the entry of phase 2 at priority 7, which a recording has as well.
      EXPECT_EQ(entries, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{6, 0}, {7, 2}, {18, 1}}));
    }
    g.flags = FLAG_RUNNING;
    std::vector<std::uint32_t> fed;
    for (int f = 0; f < 11; ++f) {
      step(t, 0);
      fed.push_back(t->state.replay_input);
    }
    if (mode == 0) {
      EXPECT_EQ(fed, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 0x1234, 0x5678, 0, 0}));
    } else {
      // Every third word is used: positions 0, 3 and 6 hold 1, 4 and 7. The next position, 9, lies
      // beyond the two tail words at 7 and 8, so zeros follow.
      EXPECT_EQ(fed, (std::vector<std::uint32_t>{1, 4, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
  }
}

TEST(ReplayPlayback, AHeldWordRepeatsOnIts33rdFrameAndEvery8thAfter) {
  auto t = make_test_world();
  auto& g = t->state.globals;
  g.replay = replay_with_stage(0, std::vector<std::uint16_t>(80, 0x20));
  start_manager(t, true);
  g.flags = FLAG_RUNNING;
  std::vector<int> pulses;
  for (int f = 0; f < 80; ++f) {
    step(t, 0);
    if (t->state.input_repeat) pulses.push_back(f);  // frame f repeats the word for the f-th time
  }
  // Frame 0 is the press itself and gives no repeat. From 33 on the step is 8, up to 73; the next,
  // 81, would lie past the 80 frames.
  EXPECT_EQ(pulses, (std::vector<int>{33, 41, 49, 57, 65, 73}));
}

TEST(ReplayPlayback, FrameRateComesFromTheLogEntryAfterTheBlocksOwn) {
  auto t = make_test_world();
  auto& g = t->state.globals;
  g.replay = replay_with_stage(0, std::vector<std::uint16_t>(100, 0));
  // In a log byte the top bit is the flag and the rest is the rate: 0xB0 is 0x80 plus 0x30, giving
  // a rate of 0x30 with the flag set. Entry 0 is not used, as frame 0 already reads entry 1.
  g.replay->stages[0]->frame_log = {60, 0xB0, 50};
  start_manager(t, true);
  g.flags = FLAG_RUNNING;
  std::vector<std::pair<int, bool>> seen;
  for (int f = 0; f < 91; ++f) {
    step(t, 0);
    if (f % 30 == 0) seen.emplace_back(g.replay_fps, g.replay_fps_flag);
  }
  // Entry 1, entry 2, then past the log: 60.
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{0x30, true}, {50, false}, {60, false}, {60, false}}));

  // A stage clear or a pause reads nothing.
  ReplayState& r = *t->state.game_manager->replay;
  // Neither a cleared stage nor a missing running flag may move the play position, or playback
  // would lose step with its words.
  const std::uint64_t before = r.play_pos;
  g.flags = FLAG_RUNNING | STAGE_CLEARED;
  step(t, 0);
  g.flags = 0;
  step(t, 0);
  EXPECT_EQ(r.play_pos, before);
}

// Logic frames run in one update of a fast replay: the play entry counts
// every pass and the fast-forward entry restarts the chain until the count
// is 4 modulo 5 (2 modulo 3 while a dialogue may be skipped).
TEST(ReplayFastForward, LogicFramesPerUpdate) {
  // With both rules on, a stop needs a count that is 4 modulo 5 and 2 modulo 3 at once: 14, then
  // 15 more each time, 29 and 44. Going from one stop to the next takes 15 passes, so 14 restarts,
  // which stays below the limit of 16 tested further down.
  const struct {
    const char* name;
    std::uint8_t speed;
    bool dialogue;
    bool busy;
    bool enabled;
    std::vector<std::uint32_t> frames_after;  // `frames` after each of three updates
  } cases[] = {
      {"normal speed", 0, false, false, true, {1, 2, 3}},
      {"fast", 2, false, false, true, {4, 9, 14}},
      {"fast, enemies busy", 2, false, true, true, {1, 2, 3}},
      {"dialogue", 0, true, false, true, {2, 5, 8}},
      {"fast in a dialogue: either rule restarts", 2, true, false, true, {14, 29, 44}},
      {"fast-forward off", 2, true, false, false, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = make_test_world();
    auto& g = t->state.globals;
    g.replay = replay_with_stage(0, std::vector<std::uint16_t>(100, 0));
    ReplayState& r = start_manager(t, true);
    g.flags = FLAG_RUNNING;
    g.playback_speed = c.speed;
    g.dialogue_skippable = c.dialogue;
    g.fast_forward_enabled = c.enabled;
    // This one flag is enough to hold a fast replay to a single frame per update.
    if (c.busy) t->state.enemies.emplace().busy_flags[2] = 1;
    std::vector<std::uint32_t> after;
    for (int u = 0; u < 3; ++u) {
      // A whole update and not step(), because the restarts are made by the chain when the
      // fast-forward entry asks for them.
      t->update_frame();
      after.push_back(r.frames);
    }
    EXPECT_EQ(after, c.frames_after);
  }
}

// In slow mode the play entry counts nothing, so the fast-forward decision
// would see the same count forever; it gives up after 16 restarts.
TEST(ReplayFastForward, RestartsAtMost16TimesInALogicFrame) {
  auto t = make_test_world();
  auto& g = t->state.globals;
  g.replay = replay_with_stage(0, {1, 2, 3});
  ReplayState& r = start_manager(t, true);
  g.flags = FLAG_RUNNING;
  g.playback_speed = 2;
  g.config_record[37] = 1;
  int passes = 0;
  t->task_code[TaskKind::Ascii].on_register = nullptr;  // this world holds no sprite sets
  // A probe borrowed from another task kind. At priority 1 it comes before the play entry at 6, so
  // it counts one for each run through the chain.
  t->task_code[TaskKind::Ascii].calc = [&passes](World&, TaskKey, std::uint8_t) {
    ++passes;
    return TaskStatus::Next;
  };
  ASSERT_TRUE(t->register_task(Chain::Calc, 1, 0, TaskKind::Ascii));
  t->update_frame();
  // The first pass and 16 restarts. The limit starts afresh in the next update, which adds another
  // 17.
  EXPECT_EQ(passes, 17);
  EXPECT_EQ(r.frames, 0u);
  t->update_frame();
  EXPECT_EQ(passes, 34);
}

TEST(ReplayManager, ACallbackWithoutItsStateAborts) {
  auto t = make_test_world();
  // Here there is no game manager at all; the second death below has one, but with a replay state
  // that neither records nor plays.
  EXPECT_DEATH(step(t, 0), "no replay object");
  t->state.game_manager.emplace().replay.emplace();  // playing = 2: none
  EXPECT_DEATH(step(t, 1), "no replay object");
}

TEST(ReplayPlayback, BeginSetsTheRunFromTheInfoHeader) {
  // Shot types wrap, so 13 becomes 13 % 12 = 1, and difficulties are capped, so 7 becomes 4. The
  // card is read low byte first: 0x34, 0x12 is 0x1234. Both 0xFFFF and 0x80FF start no spell
  // practice.
  const struct {
    const char* name;
    std::uint8_t shot, difficulty, card_lo, card_hi;
    bool demo;
    std::optional<std::uint64_t> start;
    std::uint64_t stage;
    std::uint32_t flags;
    std::uint16_t card;
    std::uint8_t offset;
  } cases[] = {
      {"plain", 13, 7, 0xFF, 0xFF, false, std::nullopt, 5, FLAG_REPLAY | (1u << 16), 0, 0},
      {"spell practice", 2, 1, 7, 0, false, std::nullopt, 5, FLAG_REPLAY | FLAG_SPELL_PRACTICE | (1u << 16), 7, 0},
      {"card above 0xFF", 2, 1, 0x34, 0x12, false, 2, 2, FLAG_REPLAY | FLAG_SPELL_PRACTICE | (1u << 16), 0x1234, 0},
      {"demo", 5, 2, 0xFF, 0x80, true, std::nullopt, 5, FLAG_REPLAY | FLAG_DEMO | (1u << 16), 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = make_test_world();
    auto& g = t->state.globals;
    // Leftovers of an earlier run. Bit 16 must survive, while the running and stage practice flags
    // must be gone afterwards; the two values below must be replaced as well.
    g.flags = (1u << 16) | FLAG_RUNNING | FLAG_STAGE_PRACTICE;
    g.shot_type_offset = 9;
    g.demo_frames = 500;
    formats::Replay r = replay_with_stage(5, {1});
    r.info[2] = c.shot;
    r.info[3] = c.difficulty;
    r.info[20] = c.card_lo;
    r.info[21] = c.card_hi;
    ASSERT_TRUE(begin_replay_playback(*t, r, c.start, c.demo, 200));
    EXPECT_EQ(g.shot_type, c.shot % 12);
    EXPECT_EQ(g.difficulty, std::min<int>(c.difficulty, 4));
    // Without a given start the stage is 5, the one slot with data. A given start is taken as it
    // is: 2, although slot 2 is empty.
    EXPECT_EQ(g.stage_index, c.stage);
    EXPECT_EQ(g.flags, c.flags);
    if (c.flags & FLAG_SPELL_PRACTICE) {
      EXPECT_EQ(g.practice_card, c.card);
    }
    EXPECT_EQ(g.shot_type_offset, c.offset);
    if (c.demo) {
      EXPECT_EQ(g.demo_index, 200);
      EXPECT_EQ(g.demo_frames, 0);
    }
    EXPECT_TRUE(g.new_run);
    EXPECT_EQ(g.next_scene, SCENE_GAME);
    EXPECT_EQ(g.replay, r);
  }

  auto t = make_test_world();
  t->state.globals.replay = replay_with_stage(0, {1});
  formats::Replay empty;
  // A replay without stages is refused, but the replay held before is dropped all the same and no
  // scene change is asked for.
  EXPECT_FALSE(begin_replay_playback(*t, empty, std::nullopt, false, 0));
  EXPECT_FALSE(t->state.globals.replay);
  EXPECT_EQ(t->state.globals.next_scene, 0);
}

TEST(ReplayTake, FinishesTheRecordingForSaving) {
  auto t = make_test_world();
  auto& g = t->state.globals;
  start_manager(t, false);
  g.stage_index = 1;
  RunState run;
  // The score handed over when a stage starts is what the run had at the end of the stage before,
  // so it is stored there.
  run.score = 1000;
  start_manager(t, false, run);
  g.stage_index = 4;
  run.score = 3000;
  start_manager(t, false, run);
  Player& p = t->state.player.emplace();
  // Over 32 bits on purpose: the low half, 0x2345, is what both the last stage and the info header
  // keep.
  p.run.score = 0x1'0000'2345;

  const auto taken = take_recorded_replay(*t, LocalTime{2025, 3, 7, 0, 0, 0});
  ASSERT_TRUE(taken);
  EXPECT_FALSE(g.replay);
  const auto score_of = [&](std::size_t k) { return formats::ReplayStageHeader::decode(taken->stages[k]->header).score; };
  EXPECT_EQ(score_of(0), 1000);    // stored when stage 2 started
  EXPECT_EQ(score_of(1), 3000);    // stored when stage 4B started
  EXPECT_EQ(score_of(4), 0x2345);  // still 0: the current score
  EXPECT_EQ(taken->stages[1]->inputs, (std::vector<std::uint16_t>{0}));
  // Taking the replay closes the last stage with three more words; stage 1 above, which ended
  // earlier, keeps just its starting word.
  EXPECT_EQ(taken->stages[4]->inputs, (std::vector<std::uint16_t>{0, 0x0000, 0xCDCD, 0xCDCD}));
  const formats::ReplayInfo info = formats::ReplayInfo::decode(taken->info);
  EXPECT_EQ(info.score, 0x2345u);
  EXPECT_EQ(formats::replay_date_text(*taken), "03/07");

  // Nothing to take during playback or without a recording.
  EXPECT_FALSE(take_recorded_replay(*t, {}));
  g.replay = replay_with_stage(0, {1});
  g.flags = FLAG_REPLAY;
  EXPECT_FALSE(take_recorded_replay(*t, {}));
  EXPECT_TRUE(g.replay);
}

TEST(ReplayTake, InfoHeaderOfANewRecording) {
  // For shot type 1, bit 0x8000 in all_clears gives state 1, and bit 0x4000 in no_continue_clears
  // raises that to 2. The same bits in the wrong mask give 0. Shot type 7 gets 2 with both masks
  // empty.
  const struct {
    std::uint8_t shot;
    std::uint16_t first, second;  // the masks at difficulty 2
    std::uint8_t clear_state;
  } cases[] = {
      {1, 0x4000, 0x8000, 2}, {1, 0x0000, 0x8000, 1}, {1, 0x0000, 0x4000, 0}, {1, 0x8000, 0x0000, 0},
      {7, 0x0000, 0x0000, 2},
  };
  for (const auto& c : cases) {
    auto t = make_test_world();
    auto& g = t->state.globals;
    g.shot_type = c.shot;
    g.no_continue_clears[c.shot][2] = c.first;
    g.all_clears[c.shot][2] = c.second;
    g.no_continue_clears[c.shot][4] = 0xFFFF;  // the Extra difficulty does not count
    g.all_clears[c.shot][4] = 0xFFFF;
    // Both kinds of practice at once: the first sets the practice byte, the second puts the
    // practice card into the header.
    g.flags = FLAG_STAGE_PRACTICE | FLAG_SPELL_PRACTICE;
    g.practice_card = 77;
    g.config.slow_mode = 0;
    start_manager(t, false);
    const formats::ReplayInfo info = formats::ReplayInfo::decode(g.replay->info);
    EXPECT_EQ(info.clear_state, c.clear_state) << int{c.shot} << " " << c.first << " " << c.second;
    EXPECT_EQ(info.practice, 1);
    EXPECT_EQ(info.spell_card, 77);
    EXPECT_EQ(info.config, g.config.encode());
  }
}

TEST(ReplayDirectStart, EndingParameters) {
  // A number in the ending's name sets the shot type, wrapping at 12, and wins over the player:
  // "14c" gives 2 despite player 9. A file name leaves it to the player, so 13 gives 1, or 0
  // without one. The rank is the difficulty, capped at 3 and 1 if absent.
  const struct {
    const char* ending;
    std::optional<std::uint32_t> rank;
    std::optional<std::uint8_t> player;
    std::int32_t difficulty;
    std::uint8_t shot;
    std::uint32_t flags;
    std::uint64_t stage;
    std::int32_t time_count;
  } cases[] = {
      {"3a", std::nullopt, std::nullopt, 1, 3, 0, 4, 12},
      {"14c", 5, 9, 3, 2, FLAG_CLEARED, 7, 0},
      {"1b", 0, std::nullopt, 0, 1, FLAG_CLEARED, 6, 0},
      {"end00a.end", 2, 13, 2, 1, FLAG_CLEARED, 6, 0},
      {"end00a.end", std::nullopt, std::nullopt, 1, 0, FLAG_CLEARED, 6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    testing::TestWorldSetup setup;
    setup.options.ending = c.ending;
    setup.options.rank = c.rank;
    setup.options.player = c.player;
    setup.options.continues = 4;
    auto t = make_test_world(std::move(setup));
    auto& g = t->state.globals;
    // The old replay flag must not survive, as the flags are compared as a whole below.
    g.flags = FLAG_REPLAY;
    apply_direct_start(*t);
    EXPECT_EQ(g.difficulty, c.difficulty);
    EXPECT_EQ(g.shot_type, c.shot);
    EXPECT_EQ(g.flags, c.flags);
    EXPECT_EQ(g.stage_index, c.stage);
    EXPECT_EQ(g.run_state.time_count, c.time_count);
    EXPECT_EQ(g.run_state.continues_used, 4);
    EXPECT_EQ(g.next_scene, 9);
  }
}

TEST(ReplayReadContext, NamesTheSetting) {
  // The setting's text is put straight before the path with nothing in between, so the caller must
  // include its own "=" or trailing space.
  EXPECT_EQ(replay_read_context("VELK_REPLAY=", "/r/x.rpy", Error("No such file")).chain(),
            "VELK_REPLAY=/r/x.rpy: No such file");
  EXPECT_EQ(replay_read_context("--replay ", "/r/x.rpy", Error("No such file")).chain(), "--replay /r/x.rpy: No such file");
}

}  // namespace
}  // namespace velk::core
