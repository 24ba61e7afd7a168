// ANM files as the manager loads them, then every script run for a few
// frames with interrupts, transforms and texture requests on top.
#include <algorithm>

#include "fuzz.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/anm/anmvm.hpp"
#include "velk/core/world/rng.hpp"
#include "velk/formats/content.hpp"
#include "velk/testing/anm_writer.hpp"

// Loads the input into slot 10 and, if that succeeds, gives each of its first scripts a VM and
// steps them all together for 24 frames. The VMs share one manager, random generator and draw
// list, so requests pile up across scripts. Region copies, a capture and the unload follow once
// the frames are done.
void velk_fuzz_one(std::span<const std::uint8_t> data) {
  using namespace velk::core;
  velk::output::DrawList draw_list;
  AnmManager manager;
  GameRng rng;
  velk::formats::MountedPack pack;
  {
    auto images = std::make_shared<velk::formats::PackImages>();
    // Three bytes stand under the path as image data, far too few for a real PNG.
    images->by_path["sample.png"] = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
    pack.images = images;
  }
  if (!manager.load_bytes(draw_list, &pack, 10, "fuzz.anm", data)) return;
  // The cap of 32 bounds the work for one input, however many scripts it holds.
  const std::size_t scripts = std::min<std::size_t>(manager.slots[10]->scripts.size(), 32);
  std::vector<AnmVm> vms(scripts);
  for (std::size_t i = 0; i < scripts; ++i) vms[i].set_script(manager, rng, 10, i);
  for (int frame = 0; frame < 24; ++frame) {
    // Frames 0 to 7 keep the manager's initial speed, 8 to 15 run at half, and the rest at 1.
    if (frame == 8) manager.speed = 0.5f;
    if (frame == 16) {
      manager.speed = 1.0f;
      manager.speed_restored = 1;
    }
    for (AnmVm& vm : vms) {
      // Hits frames 4, 9, 14 and 19 with interrupts 0, -1, 1 and 0, so negative, zero and positive
      // values all occur.
      if (frame % 5 == 4) vm.pending_interrupt = static_cast<std::int16_t>(frame % 3 - 1);
      vm.run(manager, rng);
      vm.update_matrix(manager, 5);
      queue_sprite_text(manager, draw_list, vm, velk::output::TextNode::plain("x"), 0, 0);
    }
  }
  // The indices are fixed, whatever number of sprites the file has.
  for (std::size_t i = 0; i < 12; ++i) manager.copy_sprite_region(draw_list, i);
  if (!manager.slots[10]->sprites.empty()) manager.capture_request = manager.slots[10]->sprites[0];
  manager.queue_play_area_capture(draw_list);
  manager.unload(draw_list, 10);
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using velk::testing::AnmAssembler;
  using velk::testing::AnmVar;
  velk::testing::AnmEntrySpec e = velk::testing::sample_anm_entry();
  e.scripts.push_back({2, AnmAssembler()
                              .op(3, 0, {1})
                              .op(32, 0, {10, 4, 10.0f, AnmVar{10004, true}, 0.0f})
                              .op(39, 0, {5, 1})
                              .op(21, 0, {-1})
                              .op(13, 0, {0.1f, 0.2f, 0.3f})
                              .op(79, 0, {3})
                              .op(45, 0, {AnmVar{10000}, 0})
                              .op(89, 0)
                              .op(4, 0, {0, 0})
                              .take()});
  return {velk::testing::sample_anm(), velk::testing::write_anm({e})};
}
