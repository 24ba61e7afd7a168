// The hitbox view's overlay pass: the collision shapes of the game outlined
// over the picture. The App (or the video export) refills the shape list from
// the World before every draw; the pass only paints it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "velk/render/overlay_ui.hpp"
#include "velk/render/paint_list.hpp"

namespace velk::render {

// Four corners (x, y) in play-area coordinates (384 × 448, origin at its top
// left), top left first and then clockwise, followed by a kind (below).
struct HitboxShape {
  std::array<float, 8> corners{};
  std::uint8_t kind = 0;
  bool operator==(const HitboxShape&) const = default;
};

namespace hitbox_kind {
inline constexpr std::uint8_t PLAYER = 0, GRAZE = 1, PLAYER_SECOND = 2, BULLET = 3, LASER = 4, ENEMY = 5,
                              ENEMY_SECOND = 6, ENEMY_REDUCED = 7;
}

// Fill and 1-pixel outline of each kind, premultiplied (a transparent fill draws nothing).
struct HitboxColours {
  Rgba fill, outline;
};
inline constexpr std::array<HitboxColours, 8> HITBOX_COLOURS{{
    {{255, 255, 255, 255}, {255, 40, 40, 255}},  // player hit box
    {{0, 0, 0, 0}, {110, 110, 110, 110}},        // graze area
    {{0, 0, 0, 0}, {35, 110, 52, 110}},          // the player's second box
    {{70, 11, 11, 70}, {230, 54, 54, 230}},      // bullet
    {{70, 16, 60, 70}, {230, 72, 207, 230}},     // laser
    {{0, 0, 0, 0}, {52, 190, 220, 220}},         // enemy collision box
    {{0, 0, 0, 0}, {69, 104, 220, 220}},         // enemy second box
    {{50, 43, 8, 50}, {220, 190, 35, 220}},      // enemy reduced box
}};
// The ring drawn around the player's hit box so that a tiny box stays visible.
inline constexpr Rgba HITBOX_RING{255, 40, 40, 255};

// Shapes of full pools: 1536 bullets, 256 lasers, three boxes for each of 480
// enemies and the player's three.
inline constexpr std::size_t HITBOX_LIST_CAPACITY = 1536 + 256 + 3 * 480 + 3;

// Records the shapes over the game picture at `picture` (pixels, one point
// per pixel): the play area sits at (32, 16) in the 640 × 480 picture and
// every shape is cut to it on screen.
void paint_hitboxes(Painter& painter, std::span<const HitboxShape> shapes, const PictureRect& picture);

class HitboxPass final : public OverlayPass {
 public:
  static constexpr std::string_view LABEL = "hitboxes";
  // mode 0 off, 1 player, 2 all; the list is reserved for full pools.
  explicit HitboxPass(std::uint8_t mode);
  // Nothing at all while the mode is off or the list is empty.
  void render(gpu::CommandEncoder& encoder, const OverlayTarget& target) override;
  std::any as_any() override { return this; }
  void reset() override { reset_overlay_ui(ui); }
  // Frames whose UI ran (the early out keeps it still).
  std::uint64_t frames_run() const { return frames_run_; }

  std::vector<HitboxShape> shapes;  // refilled every frame; cleared, never shrunk
  OverlayUi ui;                     // English, no fonts: shapes need no text; its context made at the first render
  std::uint8_t mode = 0;            // 0 off, 1 player, 2 all

 private:
  Painter painter_{1.0f, {}};
  std::uint64_t frames_run_ = 0;
};

}  // namespace velk::render
