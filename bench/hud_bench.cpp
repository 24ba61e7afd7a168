// One frame of the overlays (task kinds 2, 10 and 11) on the synthetic folder
// with every small and ring popup live, a running dialogue and a boss card's
// banner: the calc, the draw and the emission timed apart.
#include <benchmark/benchmark.h>

#include <memory>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/overlays/ascii.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/overlays/hud.hpp"
#include "velk/core/overlays/spell_banner.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/msg.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/msg_writer.hpp"
#include "velk/testing/test_world.hpp"

namespace {

using namespace velk;
using core::TaskKey;
using core::TaskKind;

// This is the order of the calc calls. Drawing and emission do not loop over it, because there the
// Ascii task runs twice, around the others.
constexpr TaskKind KINDS[] = {TaskKind::Ascii, TaskKind::Hud, TaskKind::SpellBanner};

// Builds the scene all three benchmarks start from. It runs no calc itself, so the banner request
// queued at the end is still waiting when the world is returned.
testing::TestWorld make_world() {
  testing::TestWorldSetup ws;
  for (auto& f : testing::game_data_files()) ws.files.push_back({f.name, f.bytes});
  testing::TestWorld t = testing::make_test_world(std::move(ws));
  core::WorldState& s = t->state;
  s.globals.current_scene = 2;
  s.player.emplace();
  s.enemies.emplace();
  s.bullets.emplace();
  (void)core::AsciiManager::create(*t);
  (void)core::Hud::create(*t, true);
  (void)core::SpellBanner::create(*t);
  // A dialogue that waits with two lines shown.
  testing::MsgAssembler a;
  // The wait is far longer than the single calc that the draw and emission benchmarks run, so both
  // lines are still showing when they measure.
  a.entry().ins(0, "speaker", {0, -1}).ins(0, "speaker_line", {}, "one").ins(0, "speaker_line", {}, "two")
      .ins(0, "wait", {100000});
  // The box is dereferenced here, so this must follow the create calls above. The script is
  // assigned before reset(0), so that the entry started is the one just assembled.
  s.dialogue_box->script = std::make_shared<const formats::MsgFile>(*formats::parse_msg_file(a.bytes()));
  s.dialogue_box->reset(0);
  // A boss card owned by pool entry 1.
  core::Enemy& boss = s.enemies->at(1);
  boss.flags |= core::enemy_flag::ALIVE;
  // The index has to agree with the card's owner_index below, just as the card's owner_slot names
  // this pool entry; change all of them together.
  boss.index = 1;
  core::SpellCard card;
  card.number = 12;
  card.bonus = 1000000;
  card.bonus_step = 600;
  card.owner_slot = 1;
  card.owner_index = 1;
  s.enemies->spell_card = card;
  s.enemies->boss_present = 1;
  s.banner_requests.emplace_back(core::BannerRequest::SpellName{{'B', 'e', 'n', 'c', 'h'}, {}, -1, 12, 0});
  return t;
}

// Asks for as many popups of each kind as there are places for them, so one call is enough to fill
// both sets.
void fill_popups(core::WorldState& s) {
  for (std::size_t i = 0; i < core::POPUP_SMALL_COUNT; ++i) s.ascii_layer.popup_small(12345, 0xFFFFFFFF, 100, 200);
  for (std::size_t i = 0; i < core::POPUP_RING_COUNT; ++i) s.ascii_layer.popup_ring(678, 0xFFFFFFFF, 150, 250, 1.0f);
}

void BM_OverlayCalc(benchmark::State& state) {
  auto t = make_world();
  for (auto _ : state) {
    // The popups are renewed before each calc, outside the timed part, so that their expiry cannot
    // make later iterations cheaper. The dialogue and the banner are not renewed: they carry on
    // from one iteration to the next in the same world.
    state.PauseTiming();
    fill_popups(t->state);
    state.ResumeTiming();
    for (TaskKind k : KINDS) t->task_code[k].calc(*t, TaskKey{k, 0}, 0);
  }
}
BENCHMARK(BM_OverlayCalc);

void BM_OverlayDraw(benchmark::State& state) {
  auto t = make_world();
  fill_popups(t->state);
  // One calc lets the tasks take in the new popups, the dialogue and the queued banner before
  // anything is drawn.
  for (TaskKind k : KINDS) t->task_code[k].calc(*t, TaskKey{k, 0}, 0);
  for (auto _ : state) {
    // Ascii pass 0 comes first and pass 1 last, with the banner and the HUD between them. The
    // emission benchmark keeps the same order, which is also the order of the commands in its
    // list.
    t->task_code[TaskKind::Ascii].draw(*t, TaskKey{TaskKind::Ascii, 0}, 0);
    t->task_code[TaskKind::SpellBanner].draw(*t, TaskKey{TaskKind::SpellBanner, 0}, 0);
    t->task_code[TaskKind::Hud].draw(*t, TaskKey{TaskKind::Hud, 0}, 0);
    t->task_code[TaskKind::Ascii].draw(*t, TaskKey{TaskKind::Ascii, 0}, 1);
    // Nothing here consumes the texture operations that drawing may queue; left alone, they would
    // pile up from one iteration to the next.
    t->draw_list.texture_ops.clear();
  }
}
BENCHMARK(BM_OverlayDraw);

void BM_OverlayEmit(benchmark::State& state) {
  auto t = make_world();
  fill_popups(t->state);
  for (TaskKind k : KINDS) t->task_code[k].calc(*t, TaskKey{k, 0}, 0);
  // Drawing happens once, outside the loop, so the timed part only turns the prepared state into
  // commands.
  t->task_code[TaskKind::Ascii].draw(*t, TaskKey{TaskKind::Ascii, 0}, 0);
  t->task_code[TaskKind::Hud].draw(*t, TaskKey{TaskKind::Hud, 0}, 0);
  t->task_code[TaskKind::Ascii].draw(*t, TaskKey{TaskKind::Ascii, 0}, 1);
  output::DrawList list;
  for (auto _ : state) {
    // Without this the commands of all earlier iterations would stay in the list and it would grow
    // without end.
    list.commands.clear();
    core::emit_frame(*t, {TaskKind::Ascii, 0}, 0, list);
    core::emit_frame(*t, {TaskKind::SpellBanner, 0}, 0, list);
    core::emit_frame(*t, {TaskKind::Hud, 0}, 0, list);
    core::emit_frame(*t, {TaskKind::Ascii, 0}, 1, list);
    benchmark::DoNotOptimize(list.commands.data());
  }
}
BENCHMARK(BM_OverlayEmit);

}  // namespace
