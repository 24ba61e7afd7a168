// The sprite-script manager: the 25 numbered slots of loaded ANM files with
// their sprites and textures, and the values every sprite of a frame shares
// (speed, background tint, shake, the 3-D offset, the play-area capture).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "velk/core/anm_vm.hpp"

namespace velk::formats {
struct AnmFile;
}
namespace velk::out {
struct DrawList;
}

namespace velk::core {

inline constexpr std::size_t ANM_SLOT_COUNT = 25;
inline constexpr std::uint32_t NEUTRAL_TINT = 0x80808080;

// A sprite of a loaded slot: its texture region and size.
struct AnmSprite {
  float u = 0;
  float v = 0;
  std::uint32_t texture = 0;
  float width = 0;
  float height = 0;
};

// One loaded ANM file. The parsed scripts are shared read-only data: a deep
// copy of the World takes one more reference to them.
struct AnmSlot {
  std::vector<AnmSprite> sprites;
  std::vector<std::uint32_t> textures;  // texture ids registered with the DrawList
  std::shared_ptr<const formats::AnmFile> scripts;
};

struct AnmManager {
  std::array<std::optional<AnmSlot>, ANM_SLOT_COUNT> slots;
  float speed = 1.0f;  // below 1.0 in slow motion
  std::uint32_t tint = NEUTRAL_TINT;
  std::uint8_t tint_on = 0;
  std::optional<std::uint32_t> tint_request;  // taken by the stage's first draw pass
  std::uint8_t keep_tint = 0;
  std::array<float, 2> draw_offset{};  // screen shake, taken by the ascii draw
  std::array<float, 3> camera_offset{};  // added to effect positions
  std::uint8_t clock_reset = 0;
  std::uint32_t script_runs = 0;  // script runs this frame, cleared by the logic frame
  std::uint32_t frame_value = 0;  // cleared by the Supervisor's calc
  std::optional<std::uint32_t> stage_value;  // cleared by the stage's last draw pass
  float scale = 1.0f;
  std::uint8_t speed_restored = 0;  // the one value that survives reset()
  bool capture_requested = false;   // the play-area capture: one-shot flag and sprite
  AnmSprite capture_sprite;

  // Frees the slot's textures through the DrawList and drops its sprites and
  // scripts; an empty slot stays empty.
  void unload(out::DrawList& draw_list, std::size_t slot);
  // Every slot empty and every value back to a new manager's, except
  // `speed_restored`.
  void reset();
};

}  // namespace velk::core
