// The hitbox view's overlay pass: the collision shapes of the game outlined
// over the picture (its painter comes with the hitbox view).
#pragma once

#include <cstdint>
#include <vector>

#include "velk/render/overlay_ui.hpp"

namespace velk::render {

// Four corners (x, y) in play-area coordinates, top left first, then a kind.
struct HitboxShape {
  float corners[8] = {};
  std::uint8_t kind = 0;
};

class HitboxPass final : public OverlayPass {
 public:
  explicit HitboxPass(std::uint8_t mode);
  void render(gpu::CommandEncoder& encoder, const OverlayTarget& target) override;
  std::any as_any() override { return this; }
  void reset() override { reset_overlay_ui(ui); }

  std::vector<HitboxShape> shapes;  // refilled every frame
  OverlayUi ui;                     // English, no fonts: shapes need no text
  std::uint8_t mode = 0;            // 0 off, 1 player, 2 all
};

}  // namespace velk::render
