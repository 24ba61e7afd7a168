// An enemy's script state: the stage's shared ECL script, the context one
// enemy script runs in (its clocks, variables, interpolation slots and return
// frames), and the record the interpreter is handed for one run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "velk/core/world/timer.hpp"
#include "velk/formats/ecl.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::core {

struct AnmManager;
struct Enemy;
struct EnemyManager;
struct WorldState;
class EnemyServices;

// The parsed stage script, shared by every context of every enemy (and every
// copy of the World) through its reference count. The bytes are only ever
// changed through a copy of the file.
struct EclScript {
  std::shared_ptr<const formats::EclFile> file;

  std::span<const std::uint8_t> bytes() const {
    return file ? std::span<const std::uint8_t>(file->data) : std::span<const std::uint8_t>{};
  }
  std::size_t sub_count() const { return file ? file->subs.size() : 0; }
  // The byte offset of a sub, or none for a number outside the sub table.
  std::optional<std::uint64_t> sub_offset(std::int32_t sub) const {
    if (sub < 0 || static_cast<std::size_t>(sub) >= sub_count()) return std::nullopt;
    return file->subs[static_cast<std::size_t>(sub)];
  }
  // Write access to the bytes: in place while this handle is the only holder,
  // otherwise the handle first takes a private copy of the file, so that a
  // saved copy of the World never sees the change.
  formats::EclFile& make_mut();
  friend bool operator==(const EclScript&, const EclScript&) = default;
};

inline constexpr std::int32_t INTERP_IDLE = -999;

// One interpolation slot: drives a script register from a start to an end
// value over `duration` frames. Idle: `prev_frame` -999, `active` 0, the rest 0.
struct InterpSlot {
  std::int32_t prev_frame = INTERP_IDLE;
  float fraction = 0;
  std::int32_t frame = 0;
  std::int32_t duration = 0;
  std::int32_t curve = 0;   // 7: cubic Hermite through the four values; else a straight line
  std::int32_t easing = 0;  // low byte: 1 t², 2 t³, 3 t⁴, 4..6 their mirrors, else t
  std::array<float, 4> values{};  // start, end, start tangent, end tangent
  std::int32_t target = 0;        // register written every frame
  std::uint8_t active = 0;
  std::array<std::uint8_t, 3> pad{};  // carried unchanged by every write of the slot
  friend bool operator==(const InterpSlot&, const InterpSlot&) = default;
};

inline constexpr std::size_t ECL_SLOT_COUNT = 8;
inline constexpr std::size_t ECL_VAR_COUNT = 30;
inline constexpr std::size_t ECL_CALL_STACK_SIZE = 16;
inline constexpr std::int32_t ECL_MAX_DEPTH = 15;

// A return frame: every field of a context from `slots` up to the reserved
// word, that is all but the call stack and the depth.
struct EclSavedContext {
  std::array<InterpSlot, ECL_SLOT_COUNT> slots{};
  std::uint64_t ip = 0;
  std::array<std::uint32_t, ECL_VAR_COUNT> vars{};  // 4-byte cells, read as i32 or f32 by register
  Timer time = Timer::at(0);
  std::int32_t native_id = -1;
  std::int32_t native_arg = 0;
  Timer wait = Timer::at(0);
  std::int32_t sub_id = -1;
  std::int32_t reserved = 0;
  friend bool operator==(const EclSavedContext&, const EclSavedContext&) = default;
};

// One running script. A fresh context is the reset state: idle slots, `ip` 0,
// variables 0, both clocks {-999, 0, 0}, no native routine, no sub, depth 0.
struct EclContext {
  std::vector<EclSavedContext> call_stack;  // grown to ECL_CALL_STACK_SIZE entries by the first call
  std::array<InterpSlot, ECL_SLOT_COUNT> slots{};
  std::uint64_t ip = 0;
  std::array<std::uint32_t, ECL_VAR_COUNT> vars{};
  Timer time = Timer::at(0);
  std::int32_t native_id = -1;
  std::int32_t native_arg = 0;
  Timer wait = Timer::at(0);
  std::int32_t sub_id = -1;
  std::int32_t reserved = 0;
  std::int32_t depth = 0;

  EclSavedContext saved() const { return {slots, ip, vars, time, native_id, native_arg, wait, sub_id, reserved}; }
  void restore(const EclSavedContext& s) {
    slots = s.slots;
    ip = s.ip;
    vars = s.vars;
    time = s.time;
    native_id = s.native_id;
    native_arg = s.native_arg;
    wait = s.wait;
    sub_id = s.sub_id;
    reserved = s.reserved;
  }
  // Starts the script at a sub's offset with fresh clocks; the rest stays.
  void start_sub(std::int32_t sub, std::uint64_t offset) {
    ip = offset;
    time = Timer::at(0);
    wait = Timer::at(0);
    sub_id = sub;
  }
  friend bool operator==(const EclContext&, const EclContext&) = default;
};

// What the interpreter is handed for one run of one context: borrowed
// references only. The running enemy is out of its pool slot for the run, and
// the manager is out of the World, so `world.enemies` reads as absent.
struct EclVm {
  EnemyManager& manager;
  AnmManager& anm;
  Enemy& enemy;
  WorldState& world;  // player, bullet manager, generator, rank, sound queue, effects, ...
  EnemyServices& services;
  std::uint16_t enemy_index = 0;
  std::uint64_t entry_ip = 0;  // `ip` at the start of the run, or at the last call, return or interrupt
  // Instructions the run may execute before its frame ends: the game's
  // limit, which a caller may only lower (the fuzz targets, where a loop
  // that never waits would otherwise run the whole limit every input).
  std::uint32_t instruction_budget = formats::port_choices::ECL_MAX_INSTRUCTIONS_PER_RUN;

  // One frame of `context`: pending interrupts, every instruction whose time
  // has come, the native routine and the slots (while life lasts), then the
  // clock. Returns ECL_RUN_OK, ECL_RUN_REMOVE or ECL_RUN_CONTEXT_END.
  std::uint8_t run(EclContext& context);

  // Operand reads: the register's value, or the word itself when it names no
  // register (random registers draw at every read).
  std::int32_t read_int(EclContext& context, std::int32_t id);
  float read_float(EclContext& context, std::int32_t id);
  // Register stores; false when `id` is no writable register of that type.
  bool write_int(EclContext& context, std::int32_t id, std::int32_t value);
  bool write_float(EclContext& context, std::int32_t id, float value);

  // Native routine `id` with `arg` (an id outside 0..31 only counts a miss).
  void run_native(EclContext& context, std::int32_t id, std::int32_t arg);
  // The frame's step of the eight interpolation slots.
  void update_slots(EclContext& context);
};

// What one run of a context reports.
inline constexpr std::uint8_t ECL_RUN_OK = 0;
inline constexpr std::uint8_t ECL_RUN_REMOVE = 1;     // opcode 1: the caller removes the enemy
inline constexpr std::uint8_t ECL_RUN_CONTEXT_END = 2;  // a return at depth 0 in an extra context

}  // namespace velk::core
