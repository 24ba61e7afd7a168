/*
 * Builds a world over the shared game data with a live player, its shots' data and an effect
 * manager task, plus a bullet manager on request, and then drives it one frame at a time.
 * make_play_world loads the sprite files first, because the player and bullet manager are created
 * from them, and registers the tasks last. fill_bullet_field works only on a world made with the
 * bullets option, and play_frame then steps the world with one input word. Load and registration
 * failures are thrown as runtime_error.
 */
#include "velk/testing/play_world.hpp"

#include <memory>
#include <stdexcept>
#include <string>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/session/gamemgr.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/rank.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/sht.hpp"
#include "velk/testing/game_folder.hpp"

namespace velk::testing {
namespace {

// Reads through the content source alone, while the sprite loads below also pass the overrides.
// The result is shared and const, so a holder cannot alter it.
core::ShtData read_sht(core::World& w, const std::string& name) {
  auto bytes = w.content->source.read(name);
  if (!bytes) throw std::runtime_error(name + ": " + bytes.error().display());
  auto parsed = formats::parse_sht_file(*bytes);
  if (!parsed) throw std::runtime_error(name + ": " + parsed.error().display());
  return std::make_shared<const formats::ShtFile>(std::move(*parsed));
}

}  // namespace

TestWorld make_play_world(const PlayWorldSetup& setup) {
  TestWorldSetup ws;
  ws.archive = shared_game_data_archive();
  ws.options = setup.options;
  TestWorld t = make_test_world(std::move(ws));
  core::World& w = *t;
  core::WorldState& s = w.state;
  const std::uint8_t type = setup.shot_type;
  // Types 0 to 3 are their own pair number; from 4 on, two neighbouring types share one. Types 6
  // and 7 both give pair 1, so their digits are "01".
  const int pair = type < 4 ? type : (type - 4) / 2;
  const std::string digits = std::string(pair < 10 ? "0" : "") + std::to_string(pair);
  auto load = [&](std::uint64_t slot, const std::string& name) {
    auto r = s.anm.load(w.draw_list, w.content->source, w.content->overrides.get(), slot, name);
    if (!r) throw std::runtime_error(name + ": " + r.error().display());
  };
  load(core::PLAYER_SPRITE_SLOT, "player" + digits + ".anm");
  load(core::EFFECT_SPRITE_SLOT, "etama.anm");
  const bool odd_solo = type >= 4 && type % 2 == 1;
  const bool even_solo = type >= 4 && type % 2 == 0;
  // Below type 4 the two files differ: type 2 takes ply02a.sht and ply02as.sht. From 4 on both
  // names are the same: type 6 takes ply01a.sht twice, type 7 takes ply01as.sht twice.
  const std::string first = "ply" + digits + (odd_solo ? "as.sht" : "a.sht");
  const std::string second = "ply" + digits + (even_solo ? "a.sht" : "as.sht");
  s.globals.difficulty = setup.difficulty;
  s.rank = core::RankCounter::for_difficulty(setup.difficulty);
  s.game_manager.emplace();
  if (setup.trace) s.globals.trace.emplace();
  core::Player& p = s.player.emplace();
  p.run.difficulty = setup.difficulty;
  p.run.lives = 2.0f;
  p.run.bombs = 3.0f;
  p.load_shot_type(s.anm, s.rng, read_sht(w, first), read_sht(w, second), type, s.globals.flags);
  using core::Chain;
  using core::TaskKind;
  auto reg = [&](Chain chain, std::uint16_t priority, std::uint8_t sub, TaskKind kind) {
    auto r = w.register_task(chain, priority, sub, kind);
    if (!r) throw std::runtime_error("task registration: " + r.error().display());
  };
  reg(Chain::Calc, 9, 0, TaskKind::Player);
  reg(Chain::Draw, 9, 0, TaskKind::Player);
  reg(Chain::Draw, 10, 1, TaskKind::Player);
  reg(Chain::Calc, 13, 0, TaskKind::EffectManager);
  reg(Chain::Draw, 12, 0, TaskKind::EffectManager);
  if (setup.bullets) {
    s.bullets.emplace(core::BulletManager::create(s.anm, s.rng));
    reg(Chain::Calc, 14, 0, TaskKind::BulletManager);
    reg(Chain::Draw, 13, 0, TaskKind::BulletManager);
  }
  return t;
}

// Needs the player and the bullet manager to exist already, since both optionals are dereferenced
// without a check. It overwrites the laser and effect slots, so whatever they held is lost.
void fill_bullet_field(core::World& w) {
  core::WorldState& s = w.state;
  core::BulletManager& m = *s.bullets;
  // No respawn clearing area over the field.
  core::Player& p = *s.player;
  p.respawn_clear = 0;
  p.state = core::player_state::ALIVE;
  s.circle_updates.clear();
  for (core::DamageCircle& a : p.bullet_areas) a.active = 0;
  core::BulletShooter sh;
  sh.aim_mode = static_cast<std::uint16_t>(core::AimMode::Fan);
  sh.ways = 1;
  sh.layers = 1;
  sh.bullet_type = 3;
  sh.flags = core::bullet_ex::STEER | core::bullet_ex::WAIT;
  // The two entries carry the same STEER and WAIT values that are set in flags above.
  sh.ex[0] = {0.0f, 0.01f, 1 << 30, 0, core::bullet_ex::STEER, 0};
  sh.ex[1] = {0.0f, 0.0f, 10, 0, core::bullet_ex::WAIT, 1};
  for (std::size_t k = 0; k < core::BULLET_POOL_SIZE - 1; ++k) {
    // The bullets form a grid of 48 columns, 7.5 apart, with rows 6 apart. For k = 50 that is
    // column 2 of row 1, at x = 31 and y = 30.
    sh.pos = {16.0f + static_cast<float>(k % 48) * 7.5f, 24.0f + static_cast<float>(k / 48) * 6.0f};
    m.spawn(s.anm, sh, s.player->pos, s.se_queue, s.rng);
  }
  for (std::size_t k = 0; k < core::LASER_COUNT; ++k) {
    core::Laser& l = m.lasers[k];
    // Starting from the default laser keeps values of an earlier use from surviving in fields that
    // are not set below.
    l = core::Laser::make_default();
    l.beam_vm.set_script(s.anm, s.rng, core::BULLET_SPRITE_SLOT, 61);
    l.source_vm.set_script(s.anm, s.rng, core::BULLET_SPRITE_SLOT, 61);
    l.origin = {0.0f, 4.0f + static_cast<float>(k % 8), 0.0f};
    l.end = 300.0f;
    l.max_length = 400.0f;
    l.width = 4.0f;
    l.current_width = 4.0f;
    l.active_frames = 1 << 30;
    l.phase = 1;
    l.alive = 1;
  }
  for (std::size_t k = 0; k < core::ITEM_COUNT; ++k) {
    // x runs over 0 to 383 and y from -1000 down to -1999; k = 400 lands at (16, -1400). The kind
    // passed below cycles through 0 to 8.
    const std::array<float, 3> pos = {static_cast<float>(k % 384), -1000.0f - static_cast<float>(k % 1000), 0.0f};
    core::spawn_item(m.items, s.anm, s.rng, s.player->state, pos, static_cast<std::uint8_t>(k % 9), 0.0f, 0);
  }
  for (core::Effect& e : s.effects.effects) {
    e = core::Effect{};
    e.alive = 1;
    e.kind = 3;
    e.velocity = {0.1f, 0.1f, 0.0f};
  }
}

void play_frame(core::World& w, std::uint16_t input) {
  // The old input has to be saved before it is overwritten, so that the frame sees two successive
  // words and can tell a new press from a held key.
  w.state.replay_input_prev = w.state.replay_input;
  w.state.replay_input = input;
  w.update_frame();
  w.trace_frame();
  w.draw_frame();
  w.end_frame();
  // Counted up last, so update, trace and draw all start from the same frame number.
  w.state.globals.game_frame += 1;
}

}  // namespace velk::testing
