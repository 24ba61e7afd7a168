// The interpreter's working state for one AnmVm::run call, shared by the run
// loop (anmvm.cpp) and the instruction set (anm_ops.cpp).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "velk/core/anm/anm_manager.hpp"
#include "velk/formats/anm.hpp"
#include "velk/core/anm/anmvm.hpp"
#include "velk/core/world/rng.hpp"

namespace velk::core::anm_detail {

inline constexpr const char* LOG_TARGET = "velk_core::anmvm";

// Operands are read in place with memcpy, which is their little-endian order only here.
static_assert(std::endian::native == std::endian::little);

struct Instr {
  std::uint32_t offset = 0;
  std::uint16_t opcode = 0;
  std::uint16_t size = 0;
  std::int16_t time = 0;
  std::uint16_t mask = 0;
  std::uint32_t nargs = 0;
};

struct Exec {
  AnmVm& vm;
  AnmManager& manager;
  GameRng& rng;
  float speed = 1.0f;
  std::span<const std::uint8_t> code;  // the running script's bytes
};

// What an instruction did to the control flow.
enum class Step : std::uint8_t { Next, Jumped, Stop, End };

inline std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint16_t load_u16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The instruction at `offset`, when its header and its first eight operands
// (as many as it has) lie inside the script.
inline std::optional<Instr> decode(std::span<const std::uint8_t> code, std::uint64_t offset) {
  if (offset > code.size() || code.size() - offset < 8) return std::nullopt;
  const std::uint8_t* p = code.data() + offset;
  Instr in;
  in.offset = static_cast<std::uint32_t>(offset);
  in.opcode = load_u16(p);
  in.size = load_u16(p + 2);
  in.time = static_cast<std::int16_t>(load_u16(p + 4));
  in.mask = load_u16(p + 6);
  in.nargs = in.size >= 8 ? (in.size - 8u) / 4u : 0u;
  const std::uint64_t need = 8 + 4 * static_cast<std::uint64_t>(in.nargs < 8 ? in.nargs : 8);
  if (code.size() - offset < need) return std::nullopt;
  return in;
}

inline std::uint32_t next_offset(const Instr& in) {
  return in.offset + (in.size > 8 ? in.size : 8u);
}

// The bytes of the VM's script, when its slot is loaded and holds it.
inline std::optional<std::span<const std::uint8_t>> script_code(const AnmVm& vm, const AnmManager& manager) {
  if (!vm.script) return std::nullopt;
  const AnmSlot* slot = manager.loaded(vm.script->slot);
  if (slot == nullptr || vm.script->index >= slot->scripts.size()) return std::nullopt;
  return std::span<const std::uint8_t>(slot->scripts[vm.script->index]->bytes);
}

// Executes one instruction whose time has come.
Step execute(Exec& ex, const Instr& in);

// Looks for the label of the pending interrupt and continues there; false
// (interrupt dropped) when there is none. The caller then stops the frame.
bool take_interrupt(Exec& ex);

// Freezes the script clock for a frame that stopped.
void freeze_clock(Exec& ex);

// Sets up interpolation slot `slot` to run `duration` frames with `mode`.
inline void start_interp(AnmVm& vm, std::size_t slot, std::int32_t duration, std::uint8_t mode) {
  vm.interp_timers[slot] = AnmTimer::unset();
  vm.interp_ends[slot] = AnmTimer::at(duration);
  vm.interp_modes[slot] = mode;
}

}  // namespace velk::core::anm_detail
