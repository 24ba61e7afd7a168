#include "velk/core/world/world_state.hpp"

#include <utility>

#include "velk/core/anm/anm_viewer.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/overlays/ascii.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/overlays/hud.hpp"
#include "velk/core/session/gamemgr.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/sys.hpp"

namespace velk::core {
namespace {

// Releases what a field owns now: the moved-from field is left empty.
template <class T>
void drop(T& field) {
  [[maybe_unused]] T gone = std::move(field);
}

}  // namespace

WorldState::WorldState() = default;
WorldState::WorldState(const WorldState&) = default;
WorldState::WorldState(WorldState&&) noexcept = default;
WorldState& WorldState::operator=(WorldState&&) noexcept = default;
WorldState& WorldState::operator=(const WorldState&) = default;

void WorldState::assign(const WorldState& other) {
  if (this != &other) *this = other;
}

// C++ would destroy the members in reverse; the game drops them in the order
// they are declared, so the destructor empties them in that order first and
// the members' own destructors then find nothing left to free.
WorldState::~WorldState() { drop_in_order(); }

void WorldState::drop_in_order() {
  drop(anm);
  drop(rng.call_sites);
  drop(tasks);
  drop(globals);
  drop(text_list);
  drop(se_queue);
  drop(sound);
  drop(effects);
  drop(ascii_layer);
  drop(saved_hud);
  drop(player);
  drop(bullets);
  drop(enemies);
  drop(stage);
  drop(hud);
  drop(spell_banner);
  drop(dialogue_box);
  drop(game_manager);
  drop(supervisor);
  front_end = std::monostate{};
  drop(ascii);
  drop(anm_viewer);
  drop(circle_updates);
  drop(banner_requests);
  info_pictures.clear();
}

Sys Sys::of(WorldState& s) {
  return Sys{s.se_queue,
             s.effects,
             s.globals.flags,
             s.globals.shot_params,
             s.ascii_layer,
             s.wait_frames,
             s.hud_refresh_lives,
             s.hud_refresh_bombs,
             s.circle_updates,
             s.shared_flag,
             s.sys_countdown,
             s.banner_requests,
             s.rng,
             s.player.get(),
             s.bullets.get(),
             s.stage.get(),
             s.dialogue_box.get()};
}

}  // namespace velk::core
