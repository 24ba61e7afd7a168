/*
 * Stands behind enemy code as its services: calls are noted as text lines in `calls`, and answers
 * come from fields that a test sets beforehand. The `record` switch affects only the lines, so the
 * answers are the same with it off. Each line starts with a fixed word, which lets named() pick
 * out one sort of call. find_ring_slot leaves no line.
 */
#include "velk/testing/recording_enemy_services.hpp"

#include <utility>

#include <fmt/format.h>

namespace velk::testing {
namespace {

// One line into `calls`, formatted only when the services record.
template <class... A>
void note(RecordingEnemyServices& s, fmt::format_string<A...> format, A&&... args) {
  // Lines are appended in call order, so a test can also check the order between different
  // services.
  if (s.record) s.calls.push_back(fmt::format(format, std::forward<A>(args)...));
}

}  // namespace

std::uint8_t RecordingEnemyServices::run_script(core::EnemyManager& manager, core::Enemy& enemy, std::uint16_t index,
                                                core::EclContext& context) {
  // A script line needs both record_scripts and record. It is written before the script runs, so
  // it shows sub_id as it was on entry.
  if (record_scripts) note(*this, "script {} {}", index, context.sub_id);
  // With no script set, the run simply reports success and leaves the enemy untouched.
  return script ? script(manager, enemy, index, context) : core::ECL_RUN_OK;
}

void RecordingEnemyServices::fire_interval_shot(core::EnemyManager&, core::Enemy&, std::uint16_t index) {
  note(*this, "interval_shot {}", index);
}

void RecordingEnemyServices::update_bullets() { note(*this, "bullets"); }

void RecordingEnemyServices::player_hit() { note(*this, "hit"); }

std::int32_t RecordingEnemyServices::player_graze(bool from_laser, bool may_drop, bool full_count, float x, float y) {
  // The :d format prints the bools as 0 or 1 rather than as words, so expected lines must use
  // digits.
  note(*this, "graze {:d} {:d} {:d} {} {}", from_laser, may_drop, full_count, x, y);
  return graze_result;
}

bool RecordingEnemyServices::in_bomb_area(float x, float y) {
  note(*this, "bomb_area {} {}", x, y);
  return bomb_area_result;
}

core::ShotHit RecordingEnemyServices::shots_hit_enemy(std::array<float, 3> pos, std::array<float, 2> size,
                                                      std::int32_t& star_charge, bool bombing) {
  // star_charge is noted as it comes in; although passed by reference, it is not changed here.
  note(*this, "shots {} {} {} {} {} {:d}", pos[0], pos[1], size[0], size[1], star_charge, bombing);
  // Each call uses up one queued result. With two queued, the first two calls get them in order
  // and the third gets a default ShotHit.
  if (shot_results.empty()) return {};
  core::ShotHit h = shot_results.front();
  shot_results.pop_front();
  return h;
}

void RecordingEnemyServices::spawn_item(std::array<float, 3> pos, std::int32_t kind, std::int32_t mode) {
  note(*this, "item {} {} {} {}", kind, pos[0], pos[1], mode);
}

// Hands out slots round the ring and counts down the caller's try budget. Slots are not marked as
// taken, so the same numbers come back after EFFECT_RING_TRIES successful calls.
std::optional<std::uint64_t> RecordingEnemyServices::find_ring_slot(std::uint32_t& tries_left) {
  if (tries_left == 0) return std::nullopt;
  if (ring_full) {
    // Spends the whole budget, so a caller that goes on with the same counter also gets nothing.
    tries_left = 0;
    return std::nullopt;
  }
  tries_left -= 1;
  std::uint64_t s = ring_next;
  // Wraps at the end: after slot EFFECT_RING_TRIES - 1 comes slot 0.
  ring_next = (ring_next + 1) % core::EFFECT_RING_TRIES;
  return s;
}

void RecordingEnemyServices::spawn_effect(std::uint64_t slot, const core::EffectSpawn& spawn) {
  // The colour is padded to eight hex digits, so 0xFF00 appears as 0000FF00. The third position
  // value is left out.
  note(*this, "effect {} {} {} {} {:08X} {}", slot, spawn.kind, spawn.pos[0], spawn.pos[1], spawn.colour,
       spawn.flag);
}

void RecordingEnemyServices::sweep_bullets(std::int32_t mode) { note(*this, "sweep {}", mode); }

void RecordingEnemyServices::cancel_lasers() { note(*this, "cancel_lasers"); }

void RecordingEnemyServices::popup_small(std::int32_t value, std::array<float, 3> pos, std::uint32_t colour) {
  note(*this, "popup {} {} {} {:08X}", value, pos[0], pos[1], colour);
}

void RecordingEnemyServices::popup_ring(std::int32_t value, std::array<float, 3> pos, std::uint32_t colour,
                                        float scale) {
  note(*this, "ring {} {} {} {:08X} {}", value, pos[0], pos[1], colour, scale);
}

void RecordingEnemyServices::dialogue_reset(std::int32_t entry) { note(*this, "dialogue {}", entry); }

// Matches at the start of the line only, in plain text: "script 1" also finds "script 12 0", so
// end the prefix with a space to get one index. An empty prefix returns every line.
std::vector<std::string> RecordingEnemyServices::named(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

}  // namespace velk::testing
