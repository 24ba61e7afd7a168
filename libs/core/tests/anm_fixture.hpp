// A small world for the ANM tests: a draw list, a manager and a generator,
// with helpers that load assembled scripts into a slot and start VMs on them.
#pragma once

#include <bit>
#include <vector>

#include <gtest/gtest.h>

#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/anm/anmvm.hpp"
#include "velk/core/world/rng.hpp"
#include "velk/testing/anm_writer.hpp"

namespace velk::core::test {

using testing::AnmAssembler;
using testing::AnmEntrySpec;
using testing::AnmVar;
using testing::Bytes;

struct AnmWorld {
  output::DrawList draw_list;
  AnmManager manager;
  GameRng rng;

  // One entry of 256x256 with `sprites` 16x16 sprites in a row and the given scripts.
  void load_scripts(std::uint64_t slot, std::vector<Bytes> scripts, std::size_t sprites = 4) {
    AnmEntrySpec e;
    e.name = "test.png";
    for (std::size_t i = 0; i < sprites; ++i) {
      e.sprites.push_back({static_cast<std::uint32_t>(i), 16.0f * static_cast<float>(i), 0.0f, 16.0f, 8.0f + static_cast<float>(i)});
    }
    for (std::size_t i = 0; i < scripts.size(); ++i) e.scripts.push_back({static_cast<std::int32_t>(i), std::move(scripts[i])});
    load_entries(slot, {e});
  }
  void load_entries(std::uint64_t slot, const std::vector<AnmEntrySpec>& entries, const formats::MountedPack* pack = nullptr,
                    std::string_view name = "test.anm") {
    const Bytes file = testing::write_anm(entries);
    auto r = manager.load_bytes(draw_list, pack, slot, name, file);
    ASSERT_TRUE(r) << r.error().display();
  }

  // A VM started on script `index` of slot 0.
  AnmVm start(std::uint64_t index = 0, std::uint64_t slot = 0) {
    AnmVm vm;
    vm.set_script(manager, rng, slot, index);
    return vm;
  }
  AnmVm start_script(Bytes script) {
    load_scripts(0, {std::move(script)});
    return start();
  }
  bool run(AnmVm& vm, int frames = 1) {
    bool ended = false;
    for (int i = 0; i < frames; ++i) ended = vm.run(manager, rng);
    return ended;
  }
  // The script bytes as the slot holds them now.
  const std::vector<std::uint8_t>& script_bytes(std::uint64_t index = 0, std::uint64_t slot = 0) const {
    return manager.slots[slot]->scripts[index]->bytes;
  }
};

inline std::int32_t literal_at(const std::vector<std::uint8_t>& code, std::size_t offset) {
  std::int32_t v;
  std::memcpy(&v, code.data() + offset, 4);
  return v;
}

}  // namespace velk::core::test
