/*
 * Unloads animation slots, handing their textures back to the draw list first, and resets the
 * manager to defaults with speed_restored carried across.
 */
#include "velk/core/anm_manager.hpp"

#include "velk/out/draw_list.hpp"

namespace velk::core {

void AnmManager::unload(out::DrawList& draw_list, std::size_t slot) {
  if (slot >= slots.size() || !slots[slot]) return;
  for (std::uint32_t texture : slots[slot]->textures) draw_list.free_texture(texture);
  slots[slot].reset();
}

void AnmManager::reset() {
  const std::uint8_t kept = speed_restored;
  *this = AnmManager{};
  speed_restored = kept;
}

}  // namespace velk::core
