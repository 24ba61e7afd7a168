// The ascii layer's popups and gauge set-up.
#include "velk/core/overlays/ascii_layer.hpp"

#include <string>

#include "velk/base/cast.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "world/text_pool.hpp"
#include "overlay_util.hpp"

namespace velk::core {
namespace {

using overlay::ASCII_SLOT;

// Pushes the lowest digit first, so 120 becomes 0, 2, 1; zero still pushes one digit.
template <std::size_t N>
void push_digits(GlyphList<N>& out, std::uint32_t v) {
  do {
    out.push(static_cast<std::uint8_t>(v % 10));
    v /= 10;
  } while (v != 0);
}

}  // namespace

// A negative number does not show its digits: it becomes the single PERCENT glyph.
NumberGlyphs number_glyphs(std::int32_t n) {
  NumberGlyphs g;
  if (n < 0) {
    g.push(glyph::PERCENT);
    return g;
  }
  push_digits(g, static_cast<std::uint32_t>(n));
  return g;
}

// The list is built back to front to match the digit order. For a = 12 and b = 30 it holds
// PAIR_START, 0, 3, PAIR_MID, 2, 1, PAIR_END. When b is zero or less, only a's digits and PAIR_END
// remain, and a negative a counts as 0.
PairGlyphs number_glyphs_pair(std::int32_t a, std::int32_t b) {
  PairGlyphs g;
  if (b > 0) {
    g.push(glyph::PAIR_START);
    push_digits(g, static_cast<std::uint32_t>(b));
    g.push(glyph::PAIR_MID);
  }
  push_digits(g, a > 0 ? static_cast<std::uint32_t>(a) : 0u);
  g.push(glyph::PAIR_END);
  return g;
}

// Slots are reused in turn, so a new popup replaces the oldest even if that one is still showing.
// The 32 and 16 added to the position are the same margins ascii_draw gives the circle.
void AsciiLayer::popup_small(std::int32_t value, std::uint32_t colour, float x, float y) {
  const std::uint64_t slot = small_cursor % POPUP_SMALL_COUNT;
  small_cursor = (slot + 1) % POPUP_SMALL_COUNT;
  popups[slot] = Popup{number_glyphs(value), x + 32.0f, y + 16.0f, colour, AnmTimer::at(0)};
}

void AsciiLayer::popup_large(std::int32_t value, std::uint32_t colour, float x, float y) {
  const std::uint64_t slot = large_cursor % POPUP_LARGE_COUNT;
  large_cursor = (slot + 1) % POPUP_LARGE_COUNT;
  // Large popups share the array with the small ones but start after them and keep their own
  // cursor, so neither group overwrites the other.
  popups[POPUP_SMALL_COUNT + slot] = Popup{number_glyphs(value), x + 32.0f, y + 16.0f, colour, AnmTimer::at(0)};
}

void AsciiLayer::popup_ring(std::int32_t value, std::uint32_t colour, float x, float y, float scale) {
  const std::uint64_t slot = ring_cursor % POPUP_RING_COUNT;
  ring_cursor = (slot + 1) % POPUP_RING_COUNT;
  ring[slot] = RingPopup{number_glyphs_pair(value, 0), x + 32.0f, y + 16.0f, colour, scale, AnmTimer::at(0)};
}

// Takes its slot from the same ring and cursor as popup_ring. The timer starts at 88 and
// age_popups ends it at 91, so it lasts about three frames at speed 1 and has to be pushed again
// to stay up. The x grows with the glyph count: 7 glyphs give 58.5.
void AsciiLayer::popup_number(std::int32_t a, std::int32_t b) {
  const std::uint64_t slot = ring_cursor % POPUP_RING_COUNT;
  ring_cursor = (slot + 1) % POPUP_RING_COUNT;
  const PairGlyphs g = number_glyphs_pair(a, b);
  ring[slot] = RingPopup{g, 34.0f + 3.5f * static_cast<float>(g.size()), 45.0f, 0xFFF0F00Fu, 1.0f, AnmTimer::at(88)};
}

void AsciiLayer::popup_fraction(std::vector<TextLine>& list, std::int32_t a, std::int32_t b, std::uint32_t colour,
                                float y) {
  const std::string left = std::to_string(a);
  // Each digit of a takes 13 units, so 12 puts the slash at 514 and b at 520.
  const float slash_x = 488.0f + 13.0f * static_cast<float>(left.size());
  auto line = [&](const std::string& text, float x, float sx) {
    TextLine l;
    l.text = text_pool::text_of(text);
    l.x = x;
    l.y = y;
    l.colour = colour;
    l.scale_x = sx;
    l.layer = 1;
    TextList::push(list, std::move(l));
  };
  line(left, 488.0f, 1.0f);
  line("/", slash_x, 0.5f);
  line(std::to_string(b), slash_x + 6.0f, 1.0f);
}

// Emptying the glyphs is enough to free a slot, and the ring carries on from its current cursor.
void AsciiLayer::clear_popups() {
  for (Popup& p : popups) p.glyphs.reset();
  for (RingPopup& p : ring) p.glyphs.reset();
  small_cursor = 0;
  large_cursor = 0;
}

void AsciiLayer::setup_gauge(AnmManager& anm, GameRng& rng, std::int32_t a, std::int32_t b) {
  // The sprites are created once; later calls restart their scripts on the same ones.
  if (gauge_vms.empty()) {
    gauge_vms.assign(GAUGE_VM_COUNT, AnmVm{});
    marker_vms.assign(MARKER_COUNT, AnmVm{});
  }
  // The scripts may draw random numbers, so they start in this order.
  constexpr std::array<std::pair<std::size_t, std::uint64_t>, GAUGE_VM_COUNT> order{
      {{0, 5}, {2, 7}, {1, 6}, {3, 8}, {4, 4}}};
  for (const auto& [vm, script] : order) gauge_vms[vm].set_script(anm, rng, ASCII_SLOT, script);
  for (AnmVm& m : marker_vms) m.set_script(anm, rng, ASCII_SLOT, 10);
  // The two end sprites move out from where they stand: -10000 shifts one 56 units left and 10000
  // the other 56 right.
  gauge_vms[1].position[0] += static_cast<float>(a) * 56.0f / 10000.0f;
  gauge_vms[2].position[0] += static_cast<float>(b) * 56.0f / 10000.0f;
  const auto interrupt = base::clamp_cast<std::int16_t>(gauge_state);
  // The fifth sprite, the one that gives the value text its opacity, does not get the interrupt.
  for (std::size_t i = 0; i < 4; ++i) gauge_vms[i].pending_interrupt = interrupt;
}

}  // namespace velk::core
