// Small steps the overlay tasks (HUD, dialogue, banner) share: starting a
// sprite on a script with its script number, setting a sprite only where the
// slot has it, and loading a sprite file when the World has content.
#pragma once

#include <cstdint>
#include <string_view>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/anm/anmvm.hpp"
#include "velk/core/world/rng.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core::overlay {

// The sprite slots of the overlay sprite files.
inline constexpr std::uint64_t ASCII_SLOT = 1;    // ascii.anm
inline constexpr std::uint64_t CAPTURE_SLOT = 3;  // capture.anm

// GameGlobals::flags: the run is a practice run.
inline constexpr std::uint32_t FLAG_PRACTICE_RUN = 1u << 0;

inline Player& need_player(WorldState& s) {
  if (!s.player) base::panic("no player in this Sys");
  return *s.player;
}

// The sprite restarts on script `script` of `slot` at the origin; its script
// number is `script` even when the slot lacks the script.
inline void start_vm(AnmVm& vm, AnmManager& anm, GameRng& rng, std::uint64_t slot, std::uint64_t script) {
  vm.position = {};
  vm.position2 = {};
  vm.set_script(anm, rng, slot, script);
  vm.owner_tag = static_cast<std::int16_t>(script);
}

// Shows sprite k of the VM's slot when the slot is loaded and has it.
inline void set_vm_sprite(AnmVm& vm, const AnmManager& anm, std::uint64_t k) {
  const AnmSlot* s = anm.loaded(vm.slot);
  if (s == nullptr || k >= s->sprites.size()) return;
  const AnmSprite& sp = s->sprites[static_cast<std::size_t>(k)];
  vm.sprite = static_cast<std::uint16_t>(k);
  vm.has_sprite = 1;
  vm.sprite_size = {sp.width, sp.height};
}

inline void run_if_scripted(AnmVm& vm, AnmManager& anm, GameRng& rng) {
  if (vm.script) vm.run(anm, rng);
}

// Loads `name` into `slot` when the World has content; a World without
// content (a bare test World) loads nothing and succeeds.
inline Expected<void, Error> load_slot(World& w, std::uint64_t slot, std::string_view name) {
  if (!w.content) return {};
  return w.state.anm.load(w.draw_list, w.content->source, w.content->overrides.get(), slot, name);
}

inline std::uint8_t alpha_of(const AnmVm& vm) { return static_cast<std::uint8_t>(vm.color >> 24); }
inline void set_alpha(AnmVm& vm, std::uint32_t a) { vm.color = (vm.color & 0x00FFFFFFu) | ((a & 0xFFu) << 24); }

}  // namespace velk::core::overlay
