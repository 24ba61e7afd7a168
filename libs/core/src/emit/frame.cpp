// The emitter pass: each draw-chain entry's objects, by task kind. Managers
// the pass needs and that are missing draw nothing, except for the play-area
// families, whose pass is only registered while the player exists.
#include "velk/base/panic.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/world/world.hpp"
#include "emit/families.hpp"

namespace velk::core {

void emit_frame(const World& world, TaskKey key, std::uint8_t sub, output::DrawList& list) {
  const WorldState& s = world.state;
  switch (key.kind) {
    case TaskKind::Supervisor:
      if (s.supervisor) emit_supervisor(world, key, sub, list);
      return;
    case TaskKind::FrontEnd:
      emit_front_end(world, key, sub, list);
      return;
    case TaskKind::Ascii:
      emit_ascii(world, key, sub, list);
      return;
    case TaskKind::AnmViewer:
      if (s.anm_viewer) emit_anm_viewer(world, key, sub, list);
      return;
    case TaskKind::GameManager:
    case TaskKind::ReplayManager:
      return;
    case TaskKind::Player:
      if (!s.player) base::panic("player");
      emit_player(world, key, sub, list);
      return;
    case TaskKind::BulletManager:
      if (!s.player) base::panic("player");
      if (!s.bullets) base::panic("bullet manager");
      emit_bullet(world, key, sub, list);
      return;
    case TaskKind::EnemyManager:
      if (!s.player) base::panic("player");
      if (!s.enemies) base::panic("enemy manager");
      emit_enemy(world, key, sub, list);
      return;
    case TaskKind::Stage:
      if (s.stage) emit_stage(world, key, sub, list);
      return;
    case TaskKind::Hud:
      emit_hud(world, key, sub, list);
      return;
    case TaskKind::SpellBanner:
      emit_spell_banner(world, key, sub, list);
      return;
    case TaskKind::EffectManager:
    case TaskKind::ScreenEffect:
      emit_effect(world, key, sub, list);
      return;
  }
}

void install_emit(TaskTable& table) { table.emit = emit_frame; }

}  // namespace velk::core
