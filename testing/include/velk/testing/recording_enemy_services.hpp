// A stand-in for the World's side of the enemy seam: it writes every call
// with its arguments into `calls`, in order, and answers from scripted
// results. Tests of the enemy manager step it without a player, bullet or
// effect implementation behind it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velk/core/eclvm/context.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/enemy/enemy_services.hpp"

namespace velk::testing {

class RecordingEnemyServices : public core::EnemyServices {
 public:
  // One line per call, e.g. "graze 0 1 0 10 20" or "item 6 192 100 0 1".
  std::vector<std::string> calls;
  // Which calls are recorded; script runs are noisy and left out by default.
  // Without `record` none is (the answers stay the same), for runs that only
  // need the answers.
  bool record = true;
  bool record_scripts = false;

  // The interpreter's stand-in: called for every script run; none answers OK.
  std::function<std::uint8_t(core::EnemyManager&, core::Enemy&, std::uint16_t, core::EclContext&)> script;
  // Answers of the player's tests, taken from the front (then the defaults).
  std::deque<core::ShotHit> shot_results;
  std::int32_t graze_result = 0;
  bool bomb_area_result = false;
  // The spark ring: free slots are handed out from `ring_next` while tries last.
  std::uint64_t ring_next = 0;
  bool ring_full = false;

  std::uint8_t run_script(core::EnemyManager& manager, core::Enemy& enemy, std::uint16_t index,
                          core::EclContext& context) override;
  void fire_interval_shot(core::EnemyManager& manager, core::Enemy& enemy, std::uint16_t index) override;
  void update_bullets() override;
  void player_hit() override;
  std::int32_t player_graze(bool from_laser, bool may_drop, bool full_count, float x, float y) override;
  bool in_bomb_area(float x, float y) override;
  core::ShotHit shots_hit_enemy(std::array<float, 3> pos, std::array<float, 2> size, std::int32_t& star_charge,
                                bool bombing) override;
  void spawn_item(std::array<float, 3> pos, std::int32_t kind, std::int32_t mode) override;
  std::optional<std::uint64_t> find_ring_slot(std::uint32_t& tries_left) override;
  void spawn_effect(std::uint64_t slot, const core::EffectSpawn& spawn) override;
  void sweep_bullets(std::int32_t mode) override;
  void cancel_lasers() override;
  void popup_small(std::int32_t value, std::array<float, 3> pos, std::uint32_t colour) override;
  void popup_ring(std::int32_t value, std::array<float, 3> pos, std::uint32_t colour, float scale) override;
  void dialogue_reset(std::int32_t entry) override;

  // The recorded calls that start with `prefix`.
  std::vector<std::string> named(const std::string& prefix) const;
};

}  // namespace velk::testing
