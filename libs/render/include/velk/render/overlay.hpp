// Overlay passes: immediate-mode UI layers (the touch controls, the port HUD,
// the hitbox view) drawn straight over the window picture, or over an
// exported frame, after the game frame has been blitted into it. The renderer
// keeps up to three of them in fixed slots and draws them in slot order.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <memory>

#include "velk/render/gpu/device.hpp"

namespace velk::render {

// The game picture's rectangle inside a window or capture target, in pixels.
struct PictureRect {
  float x = 0, y = 0, width = 0, height = 0;
};

// What an overlay pass draws into: the device and its queue, the target
// texture (the surface texture or an offscreen one) with its size and colour
// format, and where the game picture lies in it.
struct OverlayTarget {
  gpu::Device& device;
  gpu::Queue& queue;
  std::shared_ptr<gpu::Texture> view;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PictureRect picture;
  gpu::Format format = gpu::Format::Rgba8Unorm;
};

class OverlayPass {
 public:
  virtual ~OverlayPass() = default;
  // Draws the pass over the target's existing content, recorded into encoder.
  virtual void render(gpu::CommandEncoder& encoder, const OverlayTarget& target) = 0;
  // A pointer to the concrete pass (as `Concrete*` in the any); see overlay_cast.
  virtual std::any as_any() = 0;
  // Drops the pass's GPU objects; the next render builds them on the device
  // it is given (after a device rebuild).
  virtual void reset() = 0;
};

// Slot 0 the touch overlay, slot 1 the port HUD, slot 2 the hitbox view.
inline constexpr std::size_t OVERLAY_SLOT_COUNT = 3;
using OverlaySlots = std::array<std::unique_ptr<OverlayPass>, OVERLAY_SLOT_COUNT>;

// The concrete pass behind the interface, or null when it is another type.
template <class T>
T* overlay_cast(OverlayPass& pass) {
  std::any a = pass.as_any();
  T** p = std::any_cast<T*>(&a);
  return p ? *p : nullptr;
}

}  // namespace velk::render
