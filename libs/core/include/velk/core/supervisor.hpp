// The Supervisor (task kind 0): the scene machine that runs the whole game,
// from the logo and the title through play, results and endings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/anmvm.hpp"
#include "velk/core/text_list.hpp"

namespace velk::core {

struct World;

struct Supervisor {
  std::array<float, 2> loading_position = {500.0f, 440.0f};  // offset of the loading-screen sprites
  std::optional<std::int64_t> slot_test;
  std::optional<std::uint32_t> texture;  // the picture behind the loading screen
  std::vector<AnmVm> loading_vms;        // the loading-screen sprites
  std::vector<TextLine> layer_text;      // the lowest text-line layer

  // Builds a new Supervisor into the World and registers its task on both
  // chains (calc 0; draw 0, 2 with phase 2, 16 with phase 16); the first
  // registration error is the result.
  static Expected<void, Error> start(World& world);
};

}  // namespace velk::core
