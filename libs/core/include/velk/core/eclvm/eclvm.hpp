// The ECL interpreter: one frame of one enemy script context at a time
// (`EclVm::run`, declared with the records in eclvm/context.hpp), and the
// pieces of it the other families and the tests use directly: the call
// stack, the interpolation slots and the angle rule of the scripts.
#pragma once

#include <cstdint>
#include <optional>

#include "velk/core/eclvm/context.hpp"

namespace velk::core {

// Writes `saved` into entry min(max(depth, 0), 15) of the call stack (grown to
// its 16 reset entries by the first push) and returns min(depth + 1, 15).
std::int32_t push_call(EclContext& context, std::int32_t depth, const EclSavedContext& saved);

// Takes a slot for register `target`: the first running slot of that target,
// else the lowest idle one; with eight busy slots nothing happens (false).
bool start_slot(EclContext& context, std::int32_t target, std::int32_t duration, std::int32_t curve,
                std::int32_t easing, const std::array<float, 4>& values);

// The easing curves of slots and moves (the low byte of `easing`).
float ecl_ease(std::int32_t easing, float t);

// The register types: an integer register, a float register, or none.
enum class EclRegType : std::uint8_t { None, Int, Float };
EclRegType ecl_register_type(std::int32_t id);

// The size of the instruction at `ip` (at least 12), or 0 when no header
// can be read there.
std::uint32_t ecl_size_at(const EclScript& script, std::uint64_t ip);

class EnemyServices;
struct WorldState;
struct BulletManager;
struct LaserShooter;
struct GameRng;

// Makes a laser from `shooter` pointing at `angle` in the first laser slot
// not in use, and returns that slot; none while the bullet manager's cancel
// window refuses it (unless the shooter's flags hold 0x4) or when every
// slot is in use. The caller keeps the handle.
std::optional<std::size_t> spawn_laser(BulletManager& bullets, AnmManager& anm, GameRng& rng,
                                       const LaserShooter& shooter, float angle);

// Fires the enemy's recorded interval shot: the stored copy of a shooting
// instruction is read into its shooter exactly as the instruction itself is.
void ecl_fire_interval_shot(EnemyManager& manager, Enemy& enemy, std::uint16_t index, WorldState& world,
                            EnemyServices& services);

}  // namespace velk::core
