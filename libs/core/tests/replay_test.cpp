/*
 * Runs the replay manager frame by frame in a small test world and checks what recording stores
 * and what playback feeds back. start_manager installs the manager and keeps its state in the game
 * manager; step then runs one phase of its task. Recording appends the world's input to the stage
 * held in the globals' replay, and playback turns such stored words into replay_input. The stage
 * index, seeds and playback mode are read at the start, so the tests set them before
 * start_manager, and they raise the running flag before the frames that should count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velk/base/log.hpp"
#include "velk/core/gamemgr.hpp"
#include "velk/core/player.hpp"
#include "velk/core/replay.hpp"
#include "velk/core/world.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {
namespace {

using testing::make_test_world;
using testing::TestWorld;

// Raised together with the running flag, not in place of it: recording goes on for three more
// frames after this bit appears.
constexpr std::uint32_t STAGE_CLEARED = 1u << 9;

// Installs the replay manager of a stage into a game manager, as the game
// manager's start does.
ReplayState& start_manager(TestWorld& t, bool playback, const RunState& run = {}) {
  auto setup = create_replay_manager(*t, playback, run);
  EXPECT_TRUE(setup);
  GameManager& gm = t->state.game_manager ? *t->state.game_manager : t->state.game_manager.emplace();
  // Emplacing again destroys the state of an earlier start, so a reference from a first call must
  // not be used after a second one for the same world. The recorded stages live in the globals and
  // survive.
  return gm.replay.emplace(setup->state);
}

TaskStatus step(TestWorld& t, std::uint8_t phase) { return t->dispatch_calc(TaskKind::ReplayManager, 0, phase); }

// Returns priority and phase in chain order, so a comparison also checks the order in which the
// phases run.
std::vector<std::pair<std::uint16_t, std::uint8_t>> replay_entries(const World& w) {
  std::vector<std::pair<std::uint16_t, std::uint8_t>> out;
  for (const TaskEntry& e : w.state.tasks.calc_chain)
    if (e.kind == TaskKind::ReplayManager) out.emplace_back(e.priority, e.phase);
  return out;
}

// Builds a replay with a single stage. The tail holds raw bytes that playback reads as further
// words after the inputs.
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
  // The seed keeps its bits but reads as a negative number in the signed field, and the level
  // keeps only the low byte, 0x34. The score stays 0 because the start of a later stage fills it
  // in.
  const formats::ReplayStageHeader h = stage_header_from_run(run, 0xBEEF, 0x1234);
  EXPECT_EQ(h.rng_state, static_cast<std::int16_t>(0xBEEF));
  EXPECT_EQ(h.level, 0x34);
  EXPECT_EQ(h.power, 255);
  EXPECT_EQ(h.score, 0);

  const auto decoded = formats::ReplayStageHeader::decode(h.encode());
  RunState back;
  restore_run_from_stage_header(decoded, back);
  // The header stores power in one byte, so 300 comes back as 255 and the expected value has to
  // follow.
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
  // The stage seed and the generator's state differ on purpose: the header must take 0x5A5A from
  // the first, the manager's own seed 0x1111 from the second.
  g.stage_seed = 0x5A5A;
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
  EXPECT_EQ(info.spell_card, 0xFFFF);
  EXPECT_EQ(formats::ReplayStageHeader::decode(g.replay->stages[1]->header).rng_state, 0x5A5A);
  // A reference into the stored stage, so it shows each word as the steps append it.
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
  EXPECT_EQ(t->state.replay_input_prev, 3u);
  g.config_record[37] = 0;
  g.flags |= STAGE_CLEARED;
  // Six frames are offered after the clear, but only 4, 5 and 6 are kept.
  for (std::uint16_t i = 4; i <= 9; ++i) {
    t->state.input = i;
    step(t, 0);
  }
  EXPECT_EQ(inputs, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6}));
  // Counts recorded steps only. The word list has seven entries because of the leading 0, and the
  // paused and slow frames add to neither.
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
    // Blocks are 30 frames long and begin at frames 1, 31 and 61. With the one extra entry the log
    // has 2, 3 and then 4 values.
    if (f == 1 || f == 31 || f == 90) lengths.push_back(log.size());
  }
  EXPECT_EQ(lengths, (std::vector<std::size_t>{2, 3, 4}));
  EXPECT_EQ(log, (std::vector<std::uint8_t>{45, 60, 60, 60}));
  EXPECT_EQ(r.log_pos, 3u);
}

TEST(ReplayRecording, NextStageStoresTheScoreIntoTheLastEarlierStage) {
  auto t = make_test_world();
  auto& g = t->state.globals;
  start_manager(t, false);
  // Slots 1 and 2 stay empty, so the score must go back past them to slot 0 and not simply to the
  // slot before.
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
    // The tail is read in pairs with the low byte first: 0x34, 0x12 gives 0x1234. The single 0x9A
    // at the end makes no word and is dropped.
    g.replay = replay_with_stage(0, words, {0x34, 0x12, 0x78, 0x56, 0x9A});
    // Must be set before the start, which takes the stride and the list of tasks from it.
    g.replay->playback_mode = mode;
    ReplayState& r = start_manager(t, true);
    EXPECT_EQ(r.stride, mode);
    const auto entries = replay_entries(*t);
    if (mode == 0) {
      EXPECT_EQ(entries, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{6, 0}, {18, 1}}));
    } else {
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
      // Mode 1 moves three words a frame and reads indices 0, 3 and 6. The next one, 9, is already
      // past the two tail words at 7 and 8, so the tail is never fed.
      EXPECT_EQ(fed, (std::vector<std::uint32_t>{1, 4, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
  }
}

}  // namespace
}  // namespace velk::core
