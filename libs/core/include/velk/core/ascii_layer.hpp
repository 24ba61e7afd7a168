// The ascii layer: the score popups that rise from defeated enemies and
// collected items, the status sprites of the stage-title text, and their
// shared transform. The player, bullet and enemy code add popups through Sys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "velk/core/anmvm.hpp"
#include "velk/core/fmath.hpp"

namespace velk::core {

inline constexpr std::size_t POPUP_SMALL_COUNT = 720;
inline constexpr std::size_t POPUP_LARGE_COUNT = 3;
inline constexpr std::size_t POPUP_RING_COUNT = 128;
inline constexpr std::size_t ASCII_INTERP_COUNT = 17;
inline constexpr float INTERP_UNSET = -999.0f;  // the core's mark for an unset interpolation value

inline constexpr std::size_t POPUP_GLYPHS = 10;

// The glyphs of a popup number: the single glyph 10 for a negative value,
// else its decimal digits, least significant first.
struct PopupGlyphs {
  std::array<std::uint8_t, POPUP_GLYPHS> glyphs{};
  std::uint8_t count = 0;
};
PopupGlyphs number_glyphs(std::int32_t n);

struct Popup {
  std::int64_t marker = -1;
  std::array<std::uint8_t, 10> digits{};  // glyphs, least significant digit first
  std::uint8_t digit_count = 0;
  float x = 0;
  float y = 0;
  std::uint32_t colour = 0;
  std::int32_t kind = 0;
  float scale = 1.0f;
};

struct AsciiLayer {
  std::vector<std::optional<Popup>> popups = std::vector<std::optional<Popup>>(POPUP_SMALL_COUNT + POPUP_LARGE_COUNT);
  std::vector<std::optional<Popup>> popup_ring = std::vector<std::optional<Popup>>(POPUP_RING_COUNT);
  std::vector<AnmVm> status_sprites;
  std::vector<AnmVm> scroll_sprites;
  Mat4 matrix = MAT4_IDENTITY;
  std::array<float, ASCII_INTERP_COUNT> interp = [] {
    std::array<float, ASCII_INTERP_COUNT> v{};
    v.fill(INTERP_UNSET);
    return v;
  }();
  // The boss markers at the bottom edge, one per boss slot (filled when the
  // gauge is set up), and their states: 0 plain, 1 red, 2..4 blinking.
  std::vector<AnmVm> marker_vms;
  std::array<std::uint8_t, 4> marker_states{};
  std::uint32_t ring_next = 0;
  std::uint32_t popup_count = 0;
  // The gauge sprites, and the interrupt they were last given (2 and 3 by
  // the player's corner rule).
  std::vector<AnmVm> gauge_vms;
  std::int32_t gauge_state = 0;
  std::uint32_t small_cursor = 0;
  std::uint32_t large_cursor = 0;

  // A small (large) popup of `value` in `colour` at the play-area point
  // (x, y); each kind overwrites its slots in ring order.
  void popup_small(std::int32_t value, std::uint32_t colour, float x, float y);
  void popup_large(std::int32_t value, std::uint32_t colour, float x, float y);
};

}  // namespace velk::core
