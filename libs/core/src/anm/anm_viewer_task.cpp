/*
 * Builds an animation viewer from the world's options and content, stores it in the world state
 * and registers it on the calc and draw chains. The viewer is stored before registration, so a
 * registered task finds it in place; a missing content pointer panics instead of returning an
 * error.
 */
#include "velk/core/anm/anm_viewer_task.hpp"

#include <utility>
#include <vector>

#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_viewer.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {

Expected<void, Error> start_anm_viewer(World& world, std::string_view anm_value) {
  if (!world.content) base::panic("World without game data");
  std::vector<AnmViewerInterrupt> interrupts;
  interrupts.reserve(world.options.anm_int.size());
  for (const auto& [frame, interrupt] : world.options.anm_int) interrupts.push_back({frame, interrupt});
  WorldState& s = world.state;
  auto viewer = AnmViewer::create(s.anm, world.draw_list, world.content->source, world.content->overrides.get(),
                                  s.rng, anm_value, world.options.anm_pos, interrupts, world.options.anm_mode);
  if (!viewer) return fail(std::move(viewer.error()));
  s.anm_viewer.emplace(std::move(*viewer));
  // Both chains get the same task kind; a refused registration returns at once, carrying the
  // refusal's display text.
  for (auto [chain, priority] : {std::pair{Chain::Calc, ANM_VIEWER_CALC_PRIORITY},
                                 std::pair{Chain::Draw, ANM_VIEWER_DRAW_PRIORITY}}) {
    auto r = world.register_task(chain, priority, 0, TaskKind::AnmViewer);
    if (!r) return fail(Error(r.error().display()));
  }
  return {};
}

}  // namespace velk::core
