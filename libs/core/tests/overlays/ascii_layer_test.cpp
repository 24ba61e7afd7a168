// The ascii layer's records: popup glyphs and slots, the gauge set-up and the
// queued text lines.
#include <gtest/gtest.h>

#include <vector>

#include "anm_fixture.hpp"
#include "velk/core/overlays/ascii_layer.hpp"
#include "velk/core/world/text_list.hpp"

namespace velk::core::test {
namespace {

// Glyph lists differ in capacity by template argument. Copying the used part into a vector lets
// one comparison serve them all and prints the digits on a mismatch.
template <std::size_t N>
std::vector<int> glyphs_of(const GlyphList<N>& g) {
  return std::vector<int>(g.begin(), g.end());
}

// Any negative number becomes the single glyph 10, down to the smallest 32-bit value, which has no
// positive counterpart. That value is written as a subtraction because 2147483648 does not fit a
// 32-bit int literal.
TEST(NumberGlyphs, DigitsLeastSignificantFirst) {
  const struct {
    std::int32_t n;
    std::vector<int> want;
  } cases[] = {
      {0, {0}}, {-5, {10}}, {7, {7}}, {120, {0, 2, 1}}, {2147483647, {7, 4, 6, 3, 8, 4, 7, 4, 1, 2}}, {-2147483647 - 1, {10}},
  };
  for (const auto& c : cases) EXPECT_EQ(glyphs_of(number_glyphs(c.n)), c.want) << c.n;
}

// Reversed, the list for 12 and 3 reads 13, 1, 2, 14, 3, 15. A second number of zero or less drops
// its digits along with 14 and 15, and a negative first number counts as 0. Two ten-digit numbers
// give the longest list, 10 + 10 + 3 = 23 glyphs.
TEST(NumberGlyphs, PairsReadFromTheEnd) {
  const struct {
    std::int32_t a, b;
    std::vector<int> want;
  } cases[] = {
      {12, 3, {15, 3, 14, 2, 1, 13}},
      {12, 0, {2, 1, 13}},
      {-4, 0, {0, 13}},
      {-4, -9, {0, 13}},
      {2147483647, 2147483647, {15, 7, 4, 6, 3, 8, 4, 7, 4, 1, 2, 14, 7, 4, 6, 3, 8, 4, 7, 4, 1, 2, 13}},
  };
  for (const auto& c : cases) EXPECT_EQ(glyphs_of(number_glyphs_pair(c.a, c.b)), c.want) << c.a << " " << c.b;
}

TEST(Popups, SlotsAreTakenInRingOrder) {
  AsciiLayer layer;
  // There are 720 small slots, so the value 720 lands in slot 0 and its digits read 0, 2, 7. Slot
  // 1 still holds the popup for 1, placed 32 right of and 16 below the given 10, 20.
  for (int i = 0; i < 721; ++i) layer.popup_small(i, 0xFF000000u + static_cast<std::uint32_t>(i), 10.0f, 20.0f);
  // The 721st overwrote slot 0; the large slots were not touched.
  ASSERT_TRUE(layer.popups[0].glyphs);
  EXPECT_EQ(glyphs_of(*layer.popups[0].glyphs), (std::vector<int>{0, 2, 7}));
  EXPECT_EQ(layer.small_cursor, 1u);
  EXPECT_EQ(layer.popups[1].colour, 0xFF000001u);
  EXPECT_EQ(layer.popups[1].x, 42.0f);
  EXPECT_EQ(layer.popups[1].y, 36.0f);
  EXPECT_EQ(layer.popups[1].timer, AnmTimer::at(0));
  EXPECT_FALSE(layer.popups[720].glyphs);

  // Large popups have three slots of their own, 720 to 722, so the fourth value, 103, replaces 100
  // and the cursor stands at 1 again.
  for (int i = 0; i < 4; ++i) layer.popup_large(100 + i, 0, 0, 0);
  EXPECT_EQ(glyphs_of(*layer.popups[720].glyphs), (std::vector<int>{3, 0, 1}));  // the fourth over the first
  EXPECT_EQ(glyphs_of(*layer.popups[721].glyphs), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(layer.large_cursor, 1u);

  // The ring has 128 slots, so value 128 wraps into slot 0. Its glyphs are those of a pair whose
  // second number is 0.
  for (int i = 0; i < 129; ++i) layer.popup_ring(i, 0, 1, 2, 2.0f);
  EXPECT_EQ(glyphs_of(*layer.ring[0].glyphs), (std::vector<int>{8, 2, 1, 13}));
  EXPECT_EQ(layer.ring[0].scale, 2.0f);
  EXPECT_EQ(layer.ring_cursor, 1u);

  layer.popup_number(5, 2);
  const RingPopup& n = layer.ring[1];
  EXPECT_EQ(glyphs_of(*n.glyphs), (std::vector<int>{15, 2, 14, 5, 13}));
  // The offset grows by 3.5 for each of the five glyphs, closing and separating ones included.
  EXPECT_EQ(n.x, 34.0f + 3.5f * 5);
  EXPECT_EQ(n.y, 45.0f);
  EXPECT_EQ(n.colour, 0xFFF0F00Fu);
  EXPECT_EQ(n.timer, AnmTimer::at(88));

  layer.clear_popups();
  for (const Popup& p : layer.popups) EXPECT_FALSE(p.glyphs);
  for (const RingPopup& p : layer.ring) EXPECT_FALSE(p.glyphs);
  EXPECT_EQ(layer.small_cursor, 0u);
  EXPECT_EQ(layer.large_cursor, 0u);
}

// Each gauge script sets its sprite's x to a random number, so the order in
// which the set-up starts them shows in the positions.
TEST(SetupGauge, StartsScriptsInOrderAndPlacesTheMarks) {
  AnmWorld w;
  constexpr AnmVar F0{10004, true};
  std::vector<Bytes> scripts;
  for (int i = 0; i < 11; ++i) scripts.push_back(AnmAssembler().op(60, 0, {F0, 1000.0f}).op(6, 0, {F0, 0.0f, 0.0f}).take());
  w.load_scripts(1, scripts);
  // The generator is copied before the set-up draws from it, so replaying the same scripts on the
  // copy yields the same random positions.
  GameRng reference = w.rng;

  AsciiLayer layer;
  layer.gauge_state = 3;
  layer.setup_gauge(w.manager, w.rng, -10000, 5000);
  ASSERT_EQ(layer.gauge_vms.size(), 5u);
  ASSERT_EQ(layer.marker_vms.size(), 4u);

  auto x_of = [&](std::uint64_t script) {
    AnmVm vm;
    vm.set_script(w.manager, reference, 1, script);
    return vm.position[0];
  };
  // These calls must run in the order the set-up starts its scripts, since each takes the next
  // random number. Script 7 comes before 6 although its sprite is stored after it. Limits are then
  // scaled by 56 / 10000: -10000 moves a mark by -56 and 5000 by +28.
  const float bar = x_of(5), upper = x_of(7), lower = x_of(6), needle = x_of(8), stamp = x_of(4);
  EXPECT_EQ(layer.gauge_vms[0].position[0], bar);
  EXPECT_EQ(layer.gauge_vms[1].position[0], lower - 56.0f);
  EXPECT_EQ(layer.gauge_vms[2].position[0], upper + 28.0f);
  EXPECT_EQ(layer.gauge_vms[3].position[0], needle);
  EXPECT_EQ(layer.gauge_vms[4].position[0], stamp);
  for (const AnmVm& m : layer.marker_vms) EXPECT_EQ(m.position[0], x_of(10));
  // Equal states show that the set-up drew exactly as many numbers as the nine scripts replayed
  // here, four of them the markers.
  EXPECT_EQ(w.rng.state, reference.state);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(layer.gauge_vms[i].pending_interrupt, 3) << i;
  EXPECT_EQ(layer.gauge_vms[4].pending_interrupt, 0);

  // A second set-up reuses the sprites.
  layer.setup_gauge(w.manager, w.rng, 0, 0);
  EXPECT_EQ(layer.gauge_vms.size(), 5u);
}

TEST(TextListTest, PushSwapsColourBytesAndCapsTheFrame) {
  std::vector<TextLine> list;
  ASSERT_TRUE(TextList::push(list, "ab", 0x11223344u, 5, 6));
  const TextLine& l = list[0];
  EXPECT_EQ(std::string(l.text.begin(), l.text.end()), "ab");
  // The lowest and third bytes trade places, 0x44 with 0x22, while the top byte 0x11 and the 0x33
  // stay put.
  EXPECT_EQ(l.colour, 0x11443322u);
  EXPECT_EQ(l.x, 5.0f);
  EXPECT_EQ(l.y, 6.0f);
  EXPECT_EQ(l.scale_x, 1.0f);
  EXPECT_EQ(l.scale_y, 1.0f);
  EXPECT_EQ(l.size, 13.0f);
  EXPECT_EQ(l.layer, 1);
  EXPECT_EQ(l.zero, 0);
  EXPECT_EQ(l.banner, 0);
  while (list.size() < 256) ASSERT_TRUE(TextList::push(list, "x", 0, 0, 0));
  EXPECT_FALSE(TextList::push(list, "y", 0, 0, 0));
  EXPECT_FALSE(TextList::push(list, TextLine{}));
  EXPECT_EQ(list.size(), 256u);
}

TEST(TextListTest, SplitLayersKeepsOrderOnBothSides) {
  std::vector<TextLine> list;
  // Layers alternate 0, 1, 0, 1 and x records the place in the list, so the moved lines should
  // read 1, 3, 5 and the remaining ones 0, 2, 4.
  for (std::uint8_t i = 0; i < 6; ++i) {
    TextLine l;
    l.layer = i % 2;
    l.x = i;
    list.push_back(l);
  }
  std::vector<TextLine> out(3);  // the previous frame's lines go
  TextList::split_layers(out, list, 1);
  ASSERT_EQ(out.size(), 3u);
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].x, 2.0f * i + 1);
    EXPECT_EQ(list[i].x, 2.0f * i);
  }
  // With 2 the layer 0 lines left over are taken as well. They replace the previous contents of
  // out, which is why it holds three lines and not six.
  TextList::split_layers(out, list, 2);
  EXPECT_EQ(out.size(), 3u);
  EXPECT_TRUE(list.empty());
}

// Each byte is taken as a code point of the same value and written as UTF-8: 0x41 stays one byte,
// while 0x80 to 0xFF take two, such as 0xFF becoming C3 BF.
TEST(TextListTest, GameBytesBecomeCodePoints) {
  std::vector<std::uint8_t> out;
  const std::uint8_t bytes[] = {0x41, 0x80, 0x81, 0xFF};
  append_byte_text(out, bytes);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x41, 0xC2, 0x80, 0xC2, 0x81, 0xC3, 0xBF}));
}

}  // namespace
}  // namespace velk::core::test
