// A replay being recorded or played back: per stage the input words, the
// frame-rate log and the bytes that followed the stage's inputs in its file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velk::core {

struct ReplayStage {
  std::vector<std::uint16_t> inputs;  // one per frame
  std::vector<std::uint8_t> fps_log;  // one per 30 frames, plus one
  std::vector<std::uint8_t> tail;
};

struct Replay {
  std::array<std::optional<ReplayStage>, 9> stages;
};

}  // namespace velk::core
