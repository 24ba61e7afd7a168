// The save made on window close and on suspend: "score.dat" (and
// "velk.cfg") written from a deep copy of a World in the middle of a stage,
// with a full score record and with the default one, and its two halves
// apart: the copy, and the score file's encoding.
#include <benchmark/benchmark.h>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/overlays/hud.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/gamemgr.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/session/score.hpp"
#include "velk/core/session/score_file.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/scoredat.hpp"
#include "velk/testing/test_world.hpp"

#include "full_score_record.hpp"

namespace {

using namespace velk;

// A World in stage play: the Supervisor's sprites loaded, the session's
// managers present and a replay being recorded with an hour of input.
testing::TestWorld stage_play_world(bool full_record) {
  auto t = testing::make_test_world();
  (void)core::Supervisor::start(*t);  // the sprite slots and tasks a running game has
  core::WorldState& s = t->state;
  s.globals.config_dirty = true;
  if (full_record) bench::fill_score_record(s.globals.score);
  s.globals.spell_snapshot = s.globals.score.spell_cards;
  s.player.emplace();
  s.bullets.emplace();
  s.enemies.emplace();
  s.stage.emplace();
  s.hud.emplace();
  s.game_manager.emplace();
  auto setup = core::create_replay_manager(*t, false, core::RunState{});
  if (setup) s.game_manager->replay.emplace(setup->state);
  s.globals.replay->stages[0]->inputs.resize(60 * 60 * 60, 0x81);
  return t;
}

void BM_SaveScoreFromClone(benchmark::State& state) {
  auto t = stage_play_world(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(core::save_score_from_clone(*t));
}
BENCHMARK(BM_SaveScoreFromClone)->Arg(1)->Arg(0)->ArgName("full")->Unit(benchmark::kMillisecond);

void BM_StagePlayClone(benchmark::State& state) {
  auto t = stage_play_world(state.range(0) != 0);
  for (auto _ : state) {
    core::WorldState copy = t->clone();
    benchmark::DoNotOptimize(copy.frame);
  }
}
BENCHMARK(BM_StagePlayClone)->Arg(1)->Arg(0)->ArgName("full")->Unit(benchmark::kMillisecond);

// The writer on a copy made once: regrouping, the play time and the encode.
void BM_WriteScoreDat(benchmark::State& state) {
  auto t = stage_play_world(state.range(0) != 0);
  core::WorldState copy = t->clone();
  for (auto _ : state) benchmark::DoNotOptimize(core::write_score_dat(copy, copy.rng, 1, *t.host));
}
BENCHMARK(BM_WriteScoreDat)->Arg(1)->Arg(0)->ArgName("full")->Unit(benchmark::kMillisecond);

}  // namespace
