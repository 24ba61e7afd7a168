// What the interpreter's instruction groups share: the instruction being
// run with its operand readers and result stores, and the executor of each
// group.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "velk/base/byte_reader.hpp"
#include "velk/base/cast.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/eclvm/eclvm.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/formats/ecl.hpp"

namespace velk::core::ecl_detail {

// Little-endian reads inside an instruction's bytes; a field not wholly
// inside reads as 0.
inline std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return at + 4 > b.size() ? 0 : base::load_u32(b.data() + at);
}
inline std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return at + 2 > b.size() ? 0 : base::load_u16(b.data() + at);
}

// What an executor tells the loop.
enum class Flow : std::uint8_t {
  Next,        // ip += size, next instruction
  Stay,        // ip was set by the executor; next instruction without advancing
  EndLoop,     // the instruction loop ends; natives, slots and clock still run
  Remove,      // opcode 1: the run ends at once with ECL_RUN_REMOVE
  ContextEnd,  // a return below depth 0 in an extra context
};

struct Exec {
  EclVm& vm;
  EclContext& ctx;
  formats::EclInstr in;

  std::span<const std::uint8_t> bytes() const { return vm.manager.script.bytes(); }
  formats::EclOperand word(std::size_t k) const { return formats::ecl_operand(bytes(), in, k); }
  float word_f(std::size_t k) const { return std::bit_cast<float>(word(k).value); }

  // Integer and float operands.
  std::int32_t i(std::size_t k) {
    const formats::EclOperand o = word(k);
    return o.var ? vm.read_int(ctx, o.value) : o.value;
  }
  float f(std::size_t k) {
    const formats::EclOperand o = word(k);
    const float v = std::bit_cast<float>(o.value);
    return o.var ? vm.read_float(ctx, base::saturating_cast<std::int32_t>(v)) : v;
  }

  // The current value of a destination, before the instruction changes it.
  std::int32_t cur_i(std::size_t k);
  float cur_f(std::size_t k);
  // Result stores: the register when the destination names one of the
  // result's type, else the literal word is patched (inside the instruction
  // and the buffer only).
  void store_i(std::size_t k, std::int32_t v);
  void store_f(std::size_t k, float v);
  void patch(std::size_t k, std::uint32_t bits);
};

// One executor per instruction group.
Flow exec_flow(Exec& x);
Flow exec_vars(Exec& x);
Flow exec_motion(Exec& x);
Flow exec_enemy(Exec& x);
Flow exec_bullets(Exec& x);
Flow exec_lasers(Exec& x);
Flow exec_spell(Exec& x);

// Reads a shooting instruction's copy into the shooter and fires it.
void read_shooter_args(EclVm& vm, EclContext& ctx, std::span<const std::uint8_t> copy);

// Interrupts pending on the enemy, taken on `ctx` (run step 2).
void take_interrupts(EclVm& vm, EclContext& ctx);
// Jumps to time `t` at `d` bytes from the instruction.
void jump(Exec& x, std::int32_t t, std::int32_t d);
// Copies the manager's shared cells into the sub parameters (vars 22-29).
void pass_globals(const EnemyManager& m, EclContext& ctx);

// f32 trigonometry through double, as the scripts compute it.
float sin_f(float a);
float cos_f(float a);
float atan2_f(float y, float x);

// The World's player and bullet manager, which the instructions that use them
// cannot run without.
inline Player& need_player(WorldState& w) {
  if (!w.player) base::panic("no player in this Sys");
  return *w.player;
}
inline const Player& need_player(const WorldState& w) {
  if (!w.player) base::panic("no player in this Sys");
  return *w.player;
}
inline BulletManager& need_bullets(WorldState& w) {
  if (!w.bullets) base::panic("no bullet manager in this Sys");
  return *w.bullets;
}

}  // namespace velk::core::ecl_detail
