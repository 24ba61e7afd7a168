// The ANM viewer's emitter (task kind 3): the viewer's VMs over a fill of
// the play area or the whole screen.
#include "emit/families.hpp"
#include "velk/core/anm/anm_viewer.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {

namespace {
constexpr std::uint32_t VIEWER_FILL = 0xff402020;  // bytes: red first
}

void emit_anm_viewer(const World& world, TaskKey, std::uint8_t, output::DrawList& list) {
  const AnmViewer& viewer = *world.state.anm_viewer;
  const AnmManager& manager = world.state.anm;
  list.push_viewport(viewer.play_area ? PLAY_AREA : output::FULL_SCREEN);
  list.push_fill_viewport(bytes_to_rgba(VIEWER_FILL));
  for (const AnmVm& vm : viewer.vms) emit_vm_quad(manager, list, vm, viewer.mode_of(vm), manager.draw_offset, vm.position[2]);
  list.push_viewport(output::FULL_SCREEN);
}

}  // namespace velk::core
