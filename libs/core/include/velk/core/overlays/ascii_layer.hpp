// The ascii layer: the score popups that rise from collected items and
// defeated enemies, the ring of short-lived number popups, the gauge under
// the play area, the four boss markers and the circle around the player.
// It is a part of the World; the game's tasks write into it directly and
// task kind 2 ages and lays it out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "velk/core/anm/anmvm.hpp"
#include "velk/core/world/text_list.hpp"

namespace velk::core {

struct AnmManager;
struct GameRng;

inline constexpr std::size_t POPUP_SMALL_COUNT = 720;
inline constexpr std::size_t POPUP_LARGE_COUNT = 3;
inline constexpr std::size_t POPUP_RING_COUNT = 128;
inline constexpr std::size_t GAUGE_VM_COUNT = 5;
inline constexpr std::size_t MARKER_COUNT = 4;

// Glyph numbers of the ascii sprite set besides the digits 0..9.
namespace glyph {
inline constexpr std::uint8_t PERCENT = 10;  // also the one glyph of a negative popup
inline constexpr std::uint8_t POINT = 11;
inline constexpr std::uint8_t MINUS = 12;
inline constexpr std::uint8_t PAIR_END = 13;
inline constexpr std::uint8_t PAIR_MID = 14;
inline constexpr std::uint8_t PAIR_START = 15;
}  // namespace glyph

// A short list of glyph numbers in fixed storage, least significant digit
// first. Pushing past the capacity drops the glyph.
template <std::size_t N>
struct GlyphList {
  std::array<std::uint8_t, N> glyphs{};
  std::uint8_t count = 0;

  void push(std::uint8_t g) {
    if (count < N) glyphs[count++] = g;
  }
  std::size_t size() const { return count; }
  const std::uint8_t* begin() const { return glyphs.data(); }
  const std::uint8_t* end() const { return glyphs.data() + count; }
  std::uint8_t operator[](std::size_t i) const { return glyphs[i]; }
  friend bool operator==(const GlyphList&, const GlyphList&) = default;
};

// At most ten digits of a non-negative i32.
using NumberGlyphs = GlyphList<10>;
// Two numbers with their three symbols: 10 + 10 + 3.
using PairGlyphs = GlyphList<23>;

// The digits of n, least significant first; a negative n is the single
// percent glyph.
NumberGlyphs number_glyphs(std::int32_t n);
// Read from the end: glyph 13, a (at least 0), then when b > 0 glyph 14, b
// and glyph 15.
PairGlyphs number_glyphs_pair(std::int32_t a, std::int32_t b);

// A rising score popup; a slot without glyphs is free.
struct Popup {
  std::optional<NumberGlyphs> glyphs;
  float x = 0;  // screen coordinates
  float y = 0;
  std::uint32_t colour = 0;  // 0xAARRGGBB
  AnmTimer timer;
  friend bool operator==(const Popup&, const Popup&) = default;
};

// A number popup of the ring; it does not move.
struct RingPopup {
  std::optional<PairGlyphs> glyphs;
  float x = 0;
  float y = 0;
  std::uint32_t colour = 0;
  float scale = 1.0f;
  AnmTimer timer;
  friend bool operator==(const RingPopup&, const RingPopup&) = default;
};

struct AsciiLayer {
  AnmVm vm;  // the circle around the player (slot 6, script 105)
  std::int32_t circle_alpha = 0;  // >= 1 shown, its low byte the alpha
  float circle_size = 0;          // the circle's scale is this / 63
  // Slots 0..719 small popups, 720..722 large ones.
  std::vector<Popup> popups = std::vector<Popup>(POPUP_SMALL_COUNT + POPUP_LARGE_COUNT);
  std::vector<RingPopup> ring = std::vector<RingPopup>(POPUP_RING_COUNT);
  std::uint64_t small_cursor = 0;
  std::uint64_t large_cursor = 0;
  std::uint64_t ring_cursor = 0;
  // The gauge sprites: 0 bar, 1 lower mark, 2 upper mark, 3 needle, 4 glyph
  // stamp; empty until the first set-up.
  std::vector<AnmVm> gauge_vms;
  // The boss markers at the bottom edge, one per boss slot.
  std::vector<AnmVm> marker_vms;
  // The interrupt the set-up gives gauge sprites 0..3: 1 when a game starts,
  // 2 and 3 by the player's corner rule, 99 when the player task is removed.
  std::int32_t gauge_state = 0;
  // Per boss marker: 0 plain, 1 red, 2..4 blinking.
  std::array<std::uint8_t, MARKER_COUNT> marker_states{};
  std::int32_t frames = 0;  // calcs of task kind 2 while a scene runs

  // A small popup of `value` in `colour` at the play-area point (x, y),
  // overwriting the oldest small slot in ring order.
  void popup_small(std::int32_t value, std::uint32_t colour, float x, float y);
  // The same in the three large slots.
  void popup_large(std::int32_t value, std::uint32_t colour, float x, float y);
  void popup_ring(std::int32_t value, std::uint32_t colour, float x, float y, float scale);
  // The ring popup of a pair of numbers under the score; it lives three
  // calcs, so the caller repeats it every frame it is wanted.
  void popup_number(std::int32_t a, std::int32_t b);
  // Frees every popup and ring popup; the small and large cursors restart.
  void clear_popups();
  // Starts the gauge and boss-marker scripts (creating the sprites on first
  // use) and moves the two limit marks by the range (a, b), in 1/10000.
  void setup_gauge(AnmManager& anm, GameRng& rng, std::int32_t a, std::int32_t b);
  // The panel's "a/b" at (488, y): three lines (the slash half as wide) in
  // `colour`, which is kept as given (the list's own byte order).
  static void popup_fraction(std::vector<TextLine>& list, std::int32_t a, std::int32_t b, std::uint32_t colour, float y);
};

}  // namespace velk::core
