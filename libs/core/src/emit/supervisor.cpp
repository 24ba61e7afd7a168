// The Supervisor's emitter (task kind 0): the held picture and the lowest
// text layer (sub 0), the loading-screen sprites (sub 2) and the ANM slot
// test grid (sub 16).
#include <algorithm>

#include "emit/families.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {
namespace {

constexpr std::uint32_t SLOT_TEST_FILL = 0xff400000;  // bytes: red first

void emit_slot_test(const AnmManager& manager, const Supervisor& sup, output::DrawList& list) {
  if (!sup.slot_test || *sup.slot_test < 0) return;
  const AnmSlot* slot = manager.loaded(static_cast<std::uint64_t>(*sup.slot_test));
  if (slot == nullptr) return;
  list.push_viewport(PLAY_AREA);
  list.push_fill_viewport(bytes_to_rgba(SLOT_TEST_FILL));
  // Rows left to right; a sprite that would pass the right edge starts the
  // next row, below the tallest sprite of the row it ends.
  float x = 0;
  float y = 0;
  float row_height = 0;
  for (const AnmSprite& s : slot->sprites) {
    if (x + s.width > 640.0f) {
      y += row_height;
      x = 0;
      row_height = 0;
    }
    list.push(output::TexRect{s.texture, x, y, s.width, s.height, s.u_left, s.v_top, s.u_right, s.v_bottom, output::WHITE, 0});
    row_height = std::max(row_height, s.height);
    x += s.width;
  }
  list.push_viewport(output::FULL_SCREEN);
}

}  // namespace

void emit_supervisor(const World& world, TaskKey, std::uint8_t sub, output::DrawList& list) {
  const Supervisor& sup = *world.state.supervisor;
  const AnmManager& manager = world.state.anm;
  switch (sub) {
    case 0:
      if (sup.texture) {
        list.push_viewport(output::FULL_SCREEN);
        list.push_blit_texture(*sup.texture);
      }
      emit_text_lines(manager, list, sup.layer_text);
      return;
    case 2:
      for (const AnmVm& vm : sup.loading_vms) {
        AnmVm copy = vm;
        copy.position = {vm.position[0] + vm.position2[0] + sup.loading_position[0],
                         vm.position[1] + vm.position2[1] + sup.loading_position[1],
                         vm.position[2] + vm.position2[2]};
        emit_vm_quad(manager, list, copy, 2, manager.draw_offset, copy.position[2]);
      }
      return;
    case 16:
      emit_slot_test(manager, sup, list);
      return;
    default:
      return;
  }
}

}  // namespace velk::core
