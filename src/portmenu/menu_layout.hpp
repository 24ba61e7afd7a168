// Where the paused picture goes while the port menu is open, and how large
// the menu's UI is: one panel beside the picture, a panel on each side (touch
// controls only) or the menu over the picture. A pure function of the
// window's size, safe-area insets and scale factor, repeated every frame.
#pragma once

#include <array>
#include <cstdint>

namespace velk::portmenu {

enum class LayoutMode : std::uint8_t { Side = 0, Overlay = 1, Wide = 2 };

struct MenuFrameLayout {
  std::array<std::uint32_t, 4> game_insets{};  // left top right bottom, window pixels
  std::array<float, 2> picture_origin{};
  std::array<float, 2> picture_size{};
  float pixels_per_point = 1.0f;
  float scale_factor = 1.0f;
  float editor_scale = 1.0f;
  LayoutMode mode = LayoutMode::Overlay;
  bool touch = false;
};

// width, height in window pixels; insets left, top, right, bottom.
MenuFrameLayout compute_menu_frame_layout(std::uint32_t width, std::uint32_t height,
                                          const std::array<std::uint32_t, 4>& insets, float scale, bool touch,
                                          bool integer);

}  // namespace velk::portmenu
