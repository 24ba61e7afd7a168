/*
 * Builds the table that gives the code for each task kind, mostly by letting the modules install
 * their own entries. World looks its callbacks up there by kind when the scheduler calls it.
 */
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_viewer.hpp"
#include "velk/core/overlays/ascii.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/enemy/enemy_task.hpp"
#include "velk/core/front_end/front_end.hpp"
#include "velk/core/session/gamemgr.hpp"
#include "velk/core/overlays/hud.hpp"
#include "velk/core/overlays/spell_banner.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {
namespace {

// The viewer is optional state, so running its tasks in a World without one panics instead of
// dereferencing null.
AnmViewer& viewer_of(World& w) {
  if (!w.state.anm_viewer) base::panic("no anm debug viewer");
  return *w.state.anm_viewer;
}

}  // namespace

// Each kind's module adds its entry here as it is built.
TaskTable default_task_table() {
  TaskTable t;
  install_emit(t);
  install_enemy_tasks(t);
  install_bullet_tasks(t);
  install_replay_tasks(t);
  install_supervisor_tasks(t);
  install_game_manager_tasks(t);
  install_stage_tasks(t);
  // The scheduler skips the register and remove steps for this kind, so calc and draw are enough.
  // Neither lambda captures anything: the World comes with each call.
  t[TaskKind::AnmViewer].calc = [](World& w, TaskKey, std::uint8_t) {
    viewer_of(w).calc(w.state.anm, w.state.rng);
    return TaskStatus::Next;
  };
  t[TaskKind::AnmViewer].draw = [](World& w, TaskKey, std::uint8_t) {
    viewer_of(w).draw(w.state.anm);
    return TaskStatus::Next;
  };
  install_effect_tasks(t);
  install_player_tasks(t);
  install_front_end_tasks(t);
  install_ascii_tasks(t);
  install_hud_tasks(t);
  install_spell_banner_tasks(t);
  return t;
}

}  // namespace velk::core
