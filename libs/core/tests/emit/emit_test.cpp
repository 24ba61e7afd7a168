// The emit primitives: one VM's sprite in each draw mode, the sprite
// command's colour, blend and culling rules, text lines, numbers, circles,
// rings and point strips.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "emit_fixture.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/world/text_list.hpp"

namespace velk::core {
namespace {

using test::EmitFixture;
using test::px;
using test::py;
using test::sheet;
using test::sheet_sprite;

// The edges of an upright quad in screen pixels. They describe a rotated quad wrongly, so the
// rotation test reads its vertices directly.
struct Corners {
  float left, right, top, bottom;
};
// Relies on the vertex order of a sprite command: 0 top-left, 1 top-right, 2 bottom-left, 3
// bottom-right. Vertex 3 is not looked at.
Corners corners_of(const output::SpriteVerts& s) {
  return {px(s.vertices[0]), px(s.vertices[1]), py(s.vertices[0]), py(s.vertices[2])};
}

// Sprite 0 is 16x8, so a VM at (100, 50) spans 92..108 and 46..54.
struct ModeCase {
  std::int64_t mode;
  float x, y;
  Corners expected;
};

// Mode 0 rounds the edges: 100.3 - 8 = 92.3 gives 92 and 50.6 - 4 = 46.6 gives 47. Mode 1 adds
// half a pixel instead, 100 - 8 + 0.5 = 92.5. The last case has its edges at 92.5 and 46.5,
// exactly between two pixels, and both go down to the even 92 and 46, where rounding halves up
// would give 93 and 47.
TEST(EmitVmQuad, ScreenModesSnapOrLandOnHalfPixels) {
  const ModeCase cases[] = {
      {0, 100.3f, 50.6f, {92, 108, 47, 55}},       // snapped to whole pixels
      {1, 100.0f, 50.0f, {92.5f, 108.5f, 46.5f, 54.5f}},
      {2, 100.3f, 50.6f, {92, 108, 47, 55}},       // rotation 0 snaps like mode 0
      {3, 100.0f, 50.0f, {92.5f, 108.5f, 46.5f, 54.5f}},  // rotation 0 lands on half pixels
      {0, 100.5f, 50.5f, {92, 108, 46, 54}},       // ties go to the even pixel
  };
  for (const ModeCase& c : cases) {
    // A new fixture for each case keeps the list at one sprite, so s[0] belongs to this case.
    EmitFixture f;
    f.load(0, {sheet(4, 1)});
    f.manager.draw_offset = {0, 0};
    emit_vm_quad(f.manager, f.list, f.vm(0, 0, c.x, c.y), c.mode, {0, 0}, 0.25f);
    const auto s = f.sprites();
    ASSERT_EQ(s.size(), 1u) << "mode " << c.mode;
    const Corners got = corners_of(s[0]);
    EXPECT_FLOAT_EQ(got.left, c.expected.left) << "mode " << c.mode << " x " << c.x;
    EXPECT_FLOAT_EQ(got.right, c.expected.right) << "mode " << c.mode;
    EXPECT_FLOAT_EQ(got.top, c.expected.top) << "mode " << c.mode;
    EXPECT_FLOAT_EQ(got.bottom, c.expected.bottom) << "mode " << c.mode;
    // The last argument is the depth, and it must reach all four vertices.
    for (const auto& v : s[0].vertices) EXPECT_EQ(v.z, 0.25f);
  }
}

// Turning (-8, -4) by 90 degrees with y pointing down gives (4, -8), so the first vertex lands on
// (104, 42) plus the half pixel that an unsnapped quad gets. The tolerance covers the rounding of
// pi / 2.
TEST(EmitVmQuad, RotatesAboutTheCentreAndShiftsByHalfSizes) {
  EmitFixture f;
  f.load(0, {sheet(4, 1)});
  AnmVm vm = f.vm(0, 0);
  vm.rotation[2] = std::numbers::pi_v<float> / 2.0f;
  emit_vm_quad(f.manager, f.list, vm, 2, {0, 0}, 0);
  // A quarter turn: the top-left corner offset (-8, -4) becomes (4, -8); no snap.
  auto s = f.sprites();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NEAR(px(s[0].vertices[0]), 104.5f, 1e-3);
  EXPECT_NEAR(py(s[0].vertices[0]), 42.5f, 1e-3);

  f.list.commands.clear();
  vm = f.vm(0, 0);
  // The shifts move the centre by half the sprite, (8, 4), which cancels the corner offset: 100 +
  // 8 - 8 + 3 = 103 and 50 + 4 - 4 - 2 = 48.
  vm.flags |= anm_flag::HALF_WIDTH_SHIFT | anm_flag::HALF_HEIGHT_SHIFT;
  emit_vm_quad(f.manager, f.list, vm, 0, {3, -2}, 0);
  s = f.sprites();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_FLOAT_EQ(px(s[0].vertices[0]), 103.0f) << "position is the top-left corner, plus the draw offset";
  EXPECT_FLOAT_EQ(py(s[0].vertices[0]), 48.0f);
}

// Modes 4 and 5 go through the camera. With the default camera a sprite at depth 0 must cover the
// same half-pixel edges as in mode 1, 92.5 to 108.5 by 46.5 to 54.5, so screen and camera sprites
// line up. The projection costs some precision, hence the 2e-3 tolerance.
TEST(EmitVmQuad, DefaultCameraPutsZeroDepthPointsOnTheirPixels) {
  EmitFixture f;
  f.load(0, {sheet(4, 1)});
  // A one-pixel size reference makes a billboard its sprite's own size.
  f.manager.size_reference = {1, 0, 0};
  emit_vm_quad(f.manager, f.list, f.vm(0, 0), 4, {0, 0}, 0);
  // A mode-5 quad's matrix scales its +-128 corners to the sprite's size.
  AnmVm quad = f.vm(0, 0);
  quad.flags |= anm_flag::SCALE_CHANGED;
  // The matrix has to be built before the quad is emitted, and after the flag that marks the scale
  // as changed. The corners are 256 apart, so a 16x8 sprite needs factors of 16 / 256 = 0.0625 and
  // 8 / 256 = 0.03125.
  quad.update_matrix(f.manager, 5);
  emit_vm_quad(f.manager, f.list, quad, 5, {0, 0}, 0);
  const auto s = f.sprites();
  ASSERT_EQ(s.size(), 2u);
  for (const auto& q : s) {
    const Corners c = corners_of(q);
    EXPECT_NEAR(c.left, 92.5f, 2e-3);
    EXPECT_NEAR(c.right, 108.5f, 2e-3);
    EXPECT_NEAR(c.top, 46.5f, 2e-3);
    EXPECT_NEAR(c.bottom, 54.5f, 2e-3);
    // A point at world depth 0 ends up close to the far end of the 0 to 1 depth range, but still
    // inside it.
    EXPECT_GT(q.vertices[0].z, 0.99f);
    EXPECT_LT(q.vertices[0].z, 1.0f);
  }
  // Behind the near plane and past the far plane nothing is drawn.
  for (float z : {-1515.0f, 20000.0f}) {
    AnmVm far = f.vm(0, 0);
    far.position[2] = z;
    emit_vm_quad(f.manager, f.list, far, 4, {0, 0}, 0);
  }
  // The list was not cleared, so the two quads from above are still there and the count must not
  // have grown.
  EXPECT_EQ(f.sprites().size(), 2u);
}

// Each case starts from a VM that would draw and spoils one thing, so each reason to skip is
// tested alone. The whole command list has to stay empty, not just its sprites. Alpha is judged on
// color even when color2 is the one to be drawn, and slot 3 is in range but empty while slot 25 is
// out of range.
TEST(EmitVmQuad, DrawsNothingForHiddenOrMissingSprites) {
  EmitFixture f;
  f.load(0, {sheet(4, 1)});
  struct Case {
    const char* what;
    void (*change)(AnmVm&);
    std::int64_t mode;
  };
  const Case cases[] = {
      {"not visible", [](AnmVm& v) { v.flags &= ~anm_flag::VISIBLE; }, 0},
      {"not enabled", [](AnmVm& v) { v.flags &= ~anm_flag::ENABLED; }, 0},
      {"alpha 0 with an opaque color2", [](AnmVm& v) { v.color = 0x00FFFFFF, v.color2 = 0xFFFFFFFF, v.flags |= anm_flag::USE_COLOR2; }, 0},
      {"no sprite", [](AnmVm& v) { v.has_sprite = 0; }, 0},
      {"unloaded slot", [](AnmVm& v) { v.slot = 3; }, 0},
      {"slot past 24", [](AnmVm& v) { v.slot = 25; }, 0},
      {"sprite past the slot's", [](AnmVm& v) { v.sprite = 4; }, 0},
      {"mode 6", [](AnmVm&) {}, 6},
  };
  // The fixture is shared because nothing may be recorded; one case that draws makes the later
  // ones fail as well.
  for (const Case& c : cases) {
    AnmVm vm = f.vm(0, 0);
    c.change(vm);
    emit_vm_quad(f.manager, f.list, vm, c.mode, {0, 0}, 0);
    EXPECT_TRUE(f.list.commands.empty()) << c.what;
  }
}

// Colour and tint are both 0xAARRGGBB, and each channel, alpha included, becomes colour x tint /
// 128, cut to a whole number and capped at 255. So 0x80 is neutral, 0x40 halves and 0xFF nearly
// doubles. With tint_on at 0 the tint value is ignored, as the first case shows.
TEST(PushVmVertices, ColoursAreConvertedAndTintedPerChannel) {
  struct Case {
    std::uint32_t colour;
    std::uint8_t tint_on;
    std::uint32_t tint;
    output::Rgba8 expected;
  };
  const Case cases[] = {
      {0x80112233, 0, 0x40404040, {0x11, 0x22, 0x33, 0x80}},  // 0xAARRGGBB into red-first bytes
      {0xFFFFFFFF, 1, 0x40404040, {127, 127, 127, 127}},      // 255 x 64 / 128, truncated
      {0xFFC8C8C8, 1, 0x80FF8080, {255, 0xC8, 0xC8, 255}},    // 200 x 255 / 128 caps at 255
      {0xFF102030, 1, 0x80808080, {0x10, 0x20, 0x30, 0xFF}},  // 128 leaves the colour alone
  };
  for (const Case& c : cases) {
    EmitFixture f;
    f.load(0, {sheet(4, 1)});
    f.manager.tint_on = c.tint_on;
    f.manager.tint = c.tint;
    AnmVm vm = f.vm(0, 0);
    vm.color = c.colour;
    emit_vm_quad(f.manager, f.list, vm, 0, {0, 0}, 0);
    const auto s = f.sprites();
    ASSERT_EQ(s.size(), 1u);
    for (const auto& v : s[0].vertices) EXPECT_EQ(v.colour, c.expected) << std::hex << c.colour << " tint " << c.tint;
  }
  // Flag 17 draws color2.
  EmitFixture f;
  f.load(0, {sheet(4, 1)});
  AnmVm vm = f.vm(0, 0);
  // The VM's own color must keep a non-zero alpha here, since a zero alpha there hides the sprite
  // whatever color2 holds.
  vm.color2 = 0x40FF0000;
  vm.flags |= anm_flag::USE_COLOR2;
  emit_vm_quad(f.manager, f.list, vm, 0, {0, 0}, 0);
  EXPECT_EQ(f.sprites().at(0).vertices[0].colour, (output::Rgba8{0xFF, 0, 0, 0x40}));
}

// One fixture serves the whole sequence on purpose: blends 2 and 3 take their meaning from the
// last sprite drawn, so the order of the calls is part of the test. The blends asked for are 2, 1,
// 2, 3, 0 (culled), 0, and those recorded are 0, 1, 1, 1, 0.
TEST(PushVmVertices, BlendTextureAndDepthWriteFollowTheFlags) {
  EmitFixture f;
  f.load(0, {sheet(4, 1)});
  // The mode is ORed into the flags, so it comes through unchanged only while the fixture's VM has
  // its blend bits at 0.
  auto with_blend = [&](std::uint32_t mode, float x = 100) {
    AnmVm vm = f.vm(0, 0, x);
    vm.flags |= mode << anm_flag::BLEND_SHIFT;
    return vm;
  };
  // Blend 2 as the first sprite of a frame draws with alpha blending.
  emit_vm_quad(f.manager, f.list, with_blend(2), 0, {0, 0}, 0);
  // After an additive sprite, blend 2 and 3 draw additively.
  emit_vm_quad(f.manager, f.list, with_blend(1), 0, {0, 0}, 0);
  emit_vm_quad(f.manager, f.list, with_blend(2), 0, {0, 0}, 0);
  emit_vm_quad(f.manager, f.list, with_blend(3), 0, {0, 0}, 0);
  // A quad entirely right of the viewport is culled and leaves the last blend.
  emit_vm_quad(f.manager, f.list, with_blend(0, 700), 0, {0, 0}, 0);
  // The culled quad asked for blend 0; had it changed the state, this would be 0 and a following
  // blend 2 would stop being additive.
  EXPECT_EQ(f.list.last_blend, 1);
  AnmVm no_depth = with_blend(0);
  no_depth.flags |= anm_flag::NO_DEPTH_WRITE;
  // The offset is added to the sprite's texture coordinates at emit time; the sprite in the slot
  // keeps its own.
  no_depth.uv_offset = {0.5f, 0.25f};
  emit_vm_quad(f.manager, f.list, no_depth, 0, {0, 0}, 0);

  const auto s = f.sprites();
  ASSERT_EQ(s.size(), 5u);
  const std::uint8_t blends[] = {0, 1, 1, 1, 0};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(s[i].blend, blends[i]) << i;
  EXPECT_EQ(s[0].depth_write, 1);
  EXPECT_EQ(s[4].depth_write, 0);
  const AnmSprite& sp = f.manager.slots[0]->sprites[0];
  EXPECT_EQ(s[4].texture, sp.texture);
  EXPECT_EQ(s[4].vertices[0].u, sp.u_left + 0.5f);
  EXPECT_EQ(s[4].vertices[3].v, sp.v_bottom + 0.25f);
  EXPECT_EQ(f.list.last_texture, sp.texture);
}

TEST(PushVmVertices, CullsAgainstTheViewportBeforeChangingState) {
  // Each quad is 16x8 at its position; the viewport is the play area.
  struct Case {
    float x, y;
    bool drawn;
  };
  const Case cases[] = {
      {424.4f, 100, true},   // left edge 416 is on the viewport's right edge
      {425.0f, 100, false},  // left edge 417: min x - 0.5 > 416
      {24.0f, 100, false},   // right edge 32: max x - 0.5 < 32
      {25.0f, 100, true},    // right edge 33
      {200, 468.6f, false},  // top edge 465
      {200, 7.0f, false},    // bottom edge 11
      {200, 12.0f, false},   // bottom edge 16
      {200, 13.0f, true},
  };
  for (const Case& c : cases) {
    EmitFixture f;
    f.load(0, {sheet(4, 1)});
    f.list.push_viewport(PLAY_AREA);
    // Removes the recorded viewport command while the list still remembers the viewport itself,
    // which is what culling compares with.
    f.list.commands.clear();
    // The VM uses blend 0, so starting from 1 makes it visible whether the sprite touched the
    // shared state.
    f.list.last_blend = 1;
    emit_vm_quad(f.manager, f.list, f.vm(0, 0, c.x, c.y), 0, {0, 0}, 0);
    EXPECT_EQ(f.sprites().size(), c.drawn ? 1u : 0u) << c.x << "," << c.y;
    EXPECT_EQ(f.list.last_blend, c.drawn ? 0 : 1);
    EXPECT_EQ(f.list.last_texture.has_value(), c.drawn);
  }
}

// A sprite emitted with capture off must leave the same blend and texture behind as a recorded
// one. Otherwise a later blend 2 or 3 sprite would draw differently depending on whether capture
// was on before it.
TEST(PushVmVertices, CaptureOffStillUpdatesTheSharedState) {
  EmitFixture f;
  f.load(0, {sheet(4, 1)});
  f.list.capture_off = true;
  AnmVm vm = f.vm(0, 0);
  vm.flags |= 1u << anm_flag::BLEND_SHIFT;
  emit_vm_quad(f.manager, f.list, vm, 0, {0, 0}, 0);
  EXPECT_TRUE(f.list.commands.empty());
  EXPECT_EQ(f.list.last_blend, 1);
  EXPECT_EQ(f.list.last_texture, f.manager.slots[0]->sprites[0].texture);
}

// emit_vm_at puts a copy at the given point at depth 0 and adds the manager's draw offset: 200 + 1
// - 8 = 193 and 100 + 2 - 4 = 98, with the VM's own (5, 5, 0.7) ignored. emit_vm_with_colour
// multiplies by the factor only when its flag is true. The third sprite still has green 0x80, so
// the second call did not write its result back into vm.
TEST(EmitVmCopies, PlaceAndColourACopy) {
  EmitFixture f;
  f.load(0, {sheet(4, 1)});
  f.manager.draw_offset = {1, 2};
  AnmVm vm = f.vm(0, 0);
  vm.position = {5, 5, 0.7f};
  emit_vm_at(f.manager, f.list, vm, 200, 100);
  vm.color = 0xFFFF8040;
  emit_vm_with_colour(f.manager, f.list, vm, 0, true, 0x80FF4080, 0.3f);
  emit_vm_with_colour(f.manager, f.list, vm, 0, false, 0x80FF4080, 0.3f);
  const auto s = f.sprites();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_FLOAT_EQ(px(s[0].vertices[0]), 193.0f);
  EXPECT_FLOAT_EQ(py(s[0].vertices[0]), 98.0f);
  EXPECT_EQ(s[0].vertices[0].z, 0.0f);
  // Channel by channel x factor / 128, capped: a 255, r 255 (capped), g 0x40, b 0x40.
  EXPECT_EQ(s[1].vertices[0].colour, (output::Rgba8{0xFF, 0x40, 0x40, 0xFF}));
  EXPECT_EQ(s[1].vertices[0].z, 0.3f);
  EXPECT_EQ(s[2].vertices[0].colour, (output::Rgba8{0xFF, 0x80, 0x40, 0xFF}));
}

// ---- text lines ----

struct TextFixture : EmitFixture {
  // Text is drawn from slot 1. The 300 sprites are numbered 0 to 299, enough for the plain glyphs
  // at code - 1 and for part of the alternate ones at code + 138.
  TextFixture() { load(1, {sheet(300)}); }
  TextLine line(std::string_view text, float x = 100, float y = 50) {
    TextLine l;
    l.text.assign(text.begin(), text.end());
    l.x = x;
    l.y = y;
    // Text colours hold red in the low byte, the reverse of a VM's 0xAARRGGBB, so this one comes
    // out as 0x10, 0x20, 0x30.
    l.colour = 0xFF302010;  // red 0x10
    l.size = 9;
    return l;
  }
};

// Each character moves the pen by size x scale_x = 9 x 2 = 18: A at 100, the space at 118, B at
// 136. The line feed goes back to 100 and down to 50 + 16 x 0.5 = 58. Glyphs are 8x16 before
// scaling, so each is drawn 16x8, and its corner is the pen position itself with no half pixel
// added.
TEST(EmitTextLines, DrawsGlyphsAlongThePen) {
  TextFixture f;
  TextLine l = f.line("A B\nC\x7f");
  l.scale_x = 2.0f;
  l.scale_y = 0.5f;
  emit_text_lines(f.manager, f.list, std::span(&l, 1));
  ASSERT_FALSE(f.list.commands.empty());
  EXPECT_EQ(std::get<output::Viewport>(f.list.commands[0]).rect, output::FULL_SCREEN);
  const auto s = f.sprites();
  // The space advances the pen undrawn; 0x7f is glyph 126.
  ASSERT_EQ(s.size(), 4u);
  struct Glyph {
    int sprite;
    float left, top, width, height;
  };
  const Glyph expected[] = {
      {'A' - 1, 100, 50, 16, 8},
      {'B' - 1, 136, 50, 16, 8},  // two pen steps of 2 x 9
      {'C' - 1, 100, 58, 16, 8},  // a line feed: back to x, down 16 x 0.5
      {0x7f - 1, 118, 58, 16, 8},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sheet_sprite(s[i].vertices[0]), expected[i].sprite) << i;
    EXPECT_FLOAT_EQ(px(s[i].vertices[0]), expected[i].left) << i;
    EXPECT_FLOAT_EQ(py(s[i].vertices[0]), expected[i].top) << i;
    EXPECT_NEAR(px(s[i].vertices[3]) - px(s[i].vertices[0]), expected[i].width, 1e-4) << i;
    EXPECT_NEAR(py(s[i].vertices[3]) - py(s[i].vertices[0]), expected[i].height, 1e-4) << i;
    EXPECT_EQ(s[i].vertices[0].colour, (output::Rgba8{0x10, 0x20, 0x30, 0xFF})) << "the line's colour is red first";
    EXPECT_EQ(s[i].blend, 0);
    EXPECT_EQ(s[i].depth_write, 1);
  }
}

// The two bytes c2 a2 decode to the single character U+00A2, or 162, and 162 + 138 = 300 is one
// past the last sprite. It is skipped but moves the pen once, so 'z' stands at 118; counted byte
// by byte it would be at 127.
TEST(EmitTextLines, AlternateGlyphsAreWhiteAndMissingOnesStillAdvance) {
  TextFixture f;
  // Alternate glyphs are sprite code + 138: '!' (33) is 171, 'z' (122) is
  // 260, and U+00A2 would be 300, past the sheet.
  TextLine alt = f.line("!\xc2\xa2z");
  // Selects the alternate font, which ignores the line's colour altogether, alpha included.
  alt.zero = 1;
  alt.colour = 0x00000000;  // alpha 0, yet the alternate font draws opaque white
  emit_text_lines(f.manager, f.list, std::span(&alt, 1));
  const auto s = f.sprites();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(sheet_sprite(s[0].vertices[0]), 33 + 138);
  EXPECT_EQ(sheet_sprite(s[1].vertices[0]), 122 + 138);
  EXPECT_EQ(s[1].vertices[0].colour, output::WHITE);
  EXPECT_FLOAT_EQ(px(s[1].vertices[0]), 100 + 2 * 9) << "the undrawn glyph moved the pen";

  // A transparent line draws nothing.
  f.list.commands.clear();
  TextLine clear = f.line("AB");
  clear.colour = 0x00FFFFFF;
  emit_text_lines(f.manager, f.list, std::span(&clear, 1));
  EXPECT_TRUE(f.sprites().empty());
}

// The glyph's corner is taken half a pixel lower, then its 8x16 box is compared with the limits.
// In the play area 416.4 - 0.5 = 415.9 still draws while 416.6 - 0.5 = 416.1 is past 416, and 24 -
// 0.5 + 8 = 31.5 falls short of 32. The full screen works the same way with 0..640 by 0..480.
TEST(EmitTextLines, GlyphsPastTheEdgesAreSkipped) {
  // Glyphs are 8x16; the limits are those of the play area with the flag.
  struct Case {
    bool play_area;
    float x, y;
    bool drawn;
  };
  const Case cases[] = {
      {true, 416.4f, 100, true},  {true, 416.6f, 100, false},  // left - 0.5 past 416
      {true, 25.0f, 100, true},   {true, 24.0f, 100, false},   // left - 0.5 + 8 below 32
      {true, 200, 464.4f, true},  {true, 200, 464.6f, false},
      {true, 200, 1.0f, true},    {true, 200, 0.0f, false},    // top - 0.5 + 16 below 16
      {false, 640.4f, 100, true}, {false, 640.6f, 100, false},
      {false, -7.0f, 100, true},  {false, -8.0f, 100, false},
      {false, 200, 480.4f, true}, {false, 200, -16.0f, false},
  };
  for (const Case& c : cases) {
    TextFixture f;
    TextLine l = f.line("A", c.x, c.y);
    l.banner = c.play_area ? 1 : 0;
    emit_text_lines(f.manager, f.list, std::span(&l, 1));
    EXPECT_EQ(f.sprites().size(), c.drawn ? 1u : 0u) << c.play_area << " " << c.x << "," << c.y;
    // The viewport is set even when the line's glyph is skipped.
    EXPECT_EQ(f.list.viewport, c.play_area ? PLAY_AREA : output::FULL_SCREEN);
  }
}

// ---- numbers and shapes ----

TEST(EmitMenulistRow, ShowsPercentagesWithTwoDecimals) {
  EmitFixture f;
  f.load(0, {sheet(160)});
  const AnmVm digits = f.vm(0, 0);
  // The row holds a pointer to digits, so digits has to outlive it.
  const MenuListRow row{{0.5f, 1.2f, -0.05f, std::nanf("")}, &digits};
  struct Case {
    std::size_t column;
    std::vector<int> glyphs;  // 12 minus, 11 point, 10 percent
  };
  const Case cases[] = {
      {0, {5, 0, 11, 0, 0, 10}},
      {1, {1, 0, 0, 11, 0, 0, 10}},
      {2, {12, 5, 11, 0, 0, 10}},
      {3, {0, 11, 0, 0, 10}},  // NaN counts as 0
  };
  for (const Case& c : cases) {
    f.list.commands.clear();
    emit_menulist_row(f.manager, f.list, row, c.column, 300, 200, 0x80C0C080);
    const auto s = f.sprites();
    ASSERT_EQ(s.size(), c.glyphs.size()) << c.column;
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(sheet_sprite(s[i].vertices[0]), c.glyphs[i] + 136) << c.column;
    EXPECT_EQ(s[0].vertices[0].colour, (output::Rgba8{0xC0, 0xC0, 0x80, 0x80}));
  }
  // 50.00%: two whole digits, so the pen starts 13.5 left of x; the digits
  // advance 7, the point 5, the small tenths 5 (drawn 2 lower at 0.8 scale).
  f.list.commands.clear();
  emit_menulist_row(f.manager, f.list, row, 0, 300, 200, 0xFFFFFFFF);
  const auto s = f.sprites();
  // The edges snap one by one, so a snapped centre can move. Centre 286.5 has edges 282.5 and
  // 290.5, which go to the even 282 and 290, giving 286; 293.5 has 289.5 and 297.5, which go to
  // 290 and 298, giving 294. The small digit's 302.3 and 308.7 become 302 and 309, whose middle is
  // again 305.5.
  auto centre_x = [](const output::SpriteVerts& q) { return (px(q.vertices[0]) + px(q.vertices[1])) / 2; };
  EXPECT_FLOAT_EQ(centre_x(s[0]), 286.0f);  // 286.5 snapped to even
  EXPECT_FLOAT_EQ(centre_x(s[1]), 294.0f);  // 293.5
  EXPECT_FLOAT_EQ(centre_x(s[2]), 300.0f);  // the point at 300.5
  EXPECT_FLOAT_EQ(centre_x(s[3]), 305.5f);  // 302.3 .. 308.7, 6.4 wide, snapped
  EXPECT_FLOAT_EQ(py(s[3].vertices[0]), 196.0f);  // 202 - 6.4
  EXPECT_FLOAT_EQ(py(s[3].vertices[2]), 208.0f);
  EXPECT_EQ(s[0].vertices[0].z, 0.01f);
  // The row has four columns, 0 to 3, so column 4 must panic instead of reading past them.
  EXPECT_DEATH(emit_menulist_row(f.manager, f.list, row, 4, 0, 0, 0), "percentage column");
}

// Vertex 0 is the centre and 1 to 63 are the rim, so the rim has 62 steps. A full circle makes a
// step of 2 pi / 62 = 0.101342, and the fraction 0.25 scales it. Vertex 32 is 31 steps along, half
// of the quarter turn or 45 degrees, at about 107.57.
TEST(EmitScreenPolygon, QuarterCircleRunsFromTheTopClockwise) {
  output::DrawList list;
  emit_screen_polygon(list, 100, 200, 0x60C0C0F0, 10, 0.02f, 0.25f);
  ASSERT_EQ(list.commands.size(), 1u);
  const auto& p = std::get<output::Polygon>(list.commands[0]);
  ASSERT_EQ(p.vertices.size(), 64u);
  EXPECT_EQ(p.blend, 0);
  EXPECT_FLOAT_EQ(px(p.vertices[0]), 100.5f);
  EXPECT_FLOAT_EQ(py(p.vertices[0]), 200.5f);
  EXPECT_NEAR(px(p.vertices[1]), 100.5f, 1e-3);  // the top
  EXPECT_NEAR(py(p.vertices[1]), 190.5f, 1e-3);
  EXPECT_NEAR(px(p.vertices[63]), 110.5f, 1e-2);  // the right
  EXPECT_NEAR(py(p.vertices[63]), 200.5f, 1e-2);
  EXPECT_NEAR(px(p.vertices[32]), 100.5f + 10 * std::sin(0.25 * 0.101342 * 31), 1e-3);
  for (const auto& v : p.vertices) {
    EXPECT_EQ(v.colour, (output::Rgba8{0xC0, 0xC0, 0xF0, 0x60}));
    EXPECT_EQ(v.z, 0.02f);
    EXPECT_GE(px(v), 100.49f) << "a quarter stays right of the centre";
  }
}

// The alpha is passed as a number and capped: 0x40 goes through and 300 becomes 0xFF. The
// rectangle is the play area in screen coordinates, 32 + 384 = 416 and 16 + 448 = 464.
TEST(EmitPlayAreaFlash, FillsThePlayAreaInWhite) {
  output::DrawList list;
  emit_play_area_flash(list, 0x40);
  emit_play_area_flash(list, 300);
  ASSERT_EQ(list.commands.size(), 2u);
  const auto& a = std::get<output::FillRect>(list.commands[0]);
  EXPECT_EQ((std::array{a.x, a.y, a.w, a.h}), (std::array{32.0f, 16.0f, 384.0f, 448.0f}));
  EXPECT_EQ(a.colour, (output::Rgba8{0xFF, 0xFF, 0xFF, 0x40}));
  EXPECT_EQ(std::get<output::FillRect>(list.commands[1]).colour.a, 0xFF);
}

// ---- rings ----

TEST(EffectRing, CornersOfCirclesEllipsesAndWaves) {
  constexpr float PI = std::numbers::pi_v<float>;
  // Four segments: step pi/2, so the half width along the ray is t = w / sin(pi/4).
  EffectRing ring;
  ring.x = 100;
  ring.y = 50;
  ring.radius = 20;
  ring.segments = 4;
  ring.half_width = 2;
  // t is about 2.83. A ring's position counts from the play area's corner, so the centre is 100 +
  // 32 + 0.5 = 132.5 and 50 + 16 + 0.5 = 66.5.
  const float t = 2.0f / std::sin(PI / 4);
  const float cx = 132.5f, cy = 66.5f;
  struct Case {
    const char* what;
    float radius2, waves, rotation, start;
    std::int32_t i;
    bool outer;
    float x, y;
  };
  // Corner i lies at start + i x pi / 2, with y downwards, so i = 1 is below the centre. radius2
  // has two meanings: without waves it is the ellipse's second radius, with waves the height of
  // the wave on top of radius. For the wave case at i = 1 that is 20 + 5 x cos(2 x pi / 2) = 15.
  const Case cases[] = {
      {"circle outer", 0, 0, 0, 0, 0, true, cx + 20 + t, cy},
      {"circle inner", 0, 0, 0, 0, 1, false, cx, cy + 20 - t},
      {"circle start, reduced past pi", 0, 0, 0, PI / 2, 2, true, cx, cy - 20 - t},
      {"ellipse", 10, 0, 0, 0, 1, true, cx, cy + 10 + t},
      {"ellipse rotated", 10, 0, PI / 2, 0, 0, true, cx, cy + 20 + t},
      {"wave", 5, 2, 0, 0, 1, true, cx, cy + 20 + 5 * std::cos(PI) + t},
  };
  for (const Case& c : cases) {
    EffectRing r = ring;
    r.radius2 = c.radius2;
    r.waves = c.waves;
    r.rotation = c.rotation;
    r.start_angle = c.start;
    const auto p = effect_arc_point(r, c.i, c.outer);
    EXPECT_NEAR(p[0], c.x, 1e-3) << c.what;
    EXPECT_NEAR(p[1], c.y, 1e-3) << c.what;
  }
}

// Each segment is one quad: vertices 0 and 1 are the outer and inner corner w, vertex 2 the outer
// corner w + 1. The texture's width goes across the band and its height is split evenly over the
// segments, from bottom to top, so here each takes a third.
TEST(EffectRing, SegmentsRunUpTheSpriteAndStoreTheBlend) {
  EmitFixture f;
  f.load(0, {sheet(4)});
  AnmVm vm = f.vm(0, 1);
  vm.color = 0x80FF0000;
  vm.flags |= 1u << anm_flag::BLEND_SHIFT;
  vm.uv_offset = {0.0f, 0.125f};
  EffectRing ring;
  ring.radius = 30;
  ring.segments = 2;  // under four gives three
  ring.half_width = 4;
  ring.z = 0.3f;
  emit_effect_polygon(f.manager, f.list, vm, ring);
  const auto s = f.sprites();
  ASSERT_EQ(s.size(), 3u);
  const AnmSprite& sp = f.manager.slots[0]->sprites[1];
  const float dv = (sp.v_bottom - sp.v_top) / 3;
  for (std::int32_t w = 0; w < 3; ++w) {
    const auto& v = s[w].vertices;
    // The ring passed in still says two segments, so effect_arc_point has to raise that to three
    // just as the emitter does, or the corners would not meet.
    EXPECT_NEAR(px(v[0]), effect_arc_point(ring, w, true)[0], 1e-3);
    EXPECT_NEAR(py(v[1]), effect_arc_point(ring, w, false)[1], 1e-3);
    EXPECT_NEAR(px(v[2]), effect_arc_point(ring, w + 1, true)[0], 1e-3);
    EXPECT_EQ(v[0].u, sp.u_left);
    EXPECT_EQ(v[1].u, sp.u_right);
    EXPECT_FLOAT_EQ(v[0].v, sp.v_bottom - w * dv + 0.125f);
    EXPECT_FLOAT_EQ(v[2].v, sp.v_bottom - (w + 1) * dv + 0.125f);
    EXPECT_EQ(v[0].z, 0.3f);
    EXPECT_EQ(v[0].colour, (output::Rgba8{0xFF, 0, 0, 0x80}));
    EXPECT_EQ(s[w].blend, 1);
  }
  EXPECT_FLOAT_EQ(s[2].vertices[2].v, sp.v_top + 0.125f) << "the ring ends at the sprite's top";
  EXPECT_EQ(f.list.last_blend, 1);

  // An ellipse draws at depth 0; a hidden VM draws nothing.
  f.list.commands.clear();
  ring.radius2 = 10;
  emit_effect_polygon(f.manager, f.list, vm, ring);
  EXPECT_EQ(f.sprites().at(0).vertices[0].z, 0.0f);
  f.list.commands.clear();
  vm.flags &= ~anm_flag::VISIBLE;
  emit_effect_polygon(f.manager, f.list, vm, ring);
  EXPECT_TRUE(f.list.commands.empty());
}

// ---- strips and single sprites ----

TEST(EmitAnmVm, PairsOfPointsMakeQuads) {
  EmitFixture f;
  f.load(0, {sheet(4)});
  AnmVm vm = f.vm(0, 2);
  vm.color = 0xFF102030;
  std::vector<StripPoint> points;
  for (int i = 0; i < 6; ++i) {
    points.push_back({float(10 * i), float(i % 2), 0.1f * i, 0.2f, 0x1F0u + std::uint32_t(i)});
  }
  emit_anm_vm(f.manager, f.list, vm, std::span(points).first(5));
  EXPECT_EQ(f.sprites().size(), 1u) << "five points: one quad";
  f.list.commands.clear();
  emit_anm_vm(f.manager, f.list, vm, points);
  auto s = f.sprites();
  ASSERT_EQ(s.size(), 2u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(px(s[1].vertices[k]), float(10 * (2 + k)));
    EXPECT_FLOAT_EQ(s[1].vertices[k].u, 0.1f * (2 + k));
    // Red, green and blue come from the VM but alpha comes from the point: 0x1F2 keeps its low
    // byte, 0xF2.
    EXPECT_EQ(s[1].vertices[k].colour, (output::Rgba8{0x10, 0x20, 0x30, std::uint8_t(0xF2 + k)})) << "the low byte of the alpha";
  }
  EXPECT_EQ(f.list.last_texture, f.manager.slots[0]->sprites[2].texture);

  // With the tint on, the point's whole alpha is scaled and capped.
  f.list.commands.clear();
  f.manager.tint_on = 1;
  // The neutral 0x80 leaves the colours as they are, so only alpha changes. Scaling comes before
  // any cut to a byte: 0x1F0 is 496, and 496 x 64 / 128 = 248 = 0xF8, where the low byte 0xF0
  // alone would give 0x78.
  f.manager.tint = 0x40808080;
  emit_anm_vm(f.manager, f.list, vm, points);
  s = f.sprites();
  EXPECT_EQ(s[0].vertices[0].colour, (output::Rgba8{0x10, 0x20, 0x30, 0xF8}));  // 0x1F0 x 64 / 128
}

// The given point is the top-left corner and gets no half pixel, so a 16x8 sprite at (10, 20) ends
// at (26, 28). A missing sprite or slot is passed over without a panic, which leaves two sprites
// from four calls.
TEST(EmitSpriteAt, DrawsASpriteAtItsSize) {
  EmitFixture f;
  f.load(0, {sheet(4, 1)});
  emit_sprite_at(f.manager, f.list, 0, 0, 10, 20, 0.5f);
  emit_sprite_at(f.manager, f.list, 0, 4, 10, 20, 0.5f);  // no such sprite
  emit_sprite_at(f.manager, f.list, 3, 0, 10, 20, 0.5f);  // no such slot
  f.manager.tint_on = 1;
  // The sprite's base colour is white. Alpha 0x80 and red 0xFF have the top bit set and become
  // 255, green is 64 x 255 / 128 = 127.5, cut to 127, and blue stays 0.
  f.manager.tint = 0x80FF4000;
  emit_sprite_at(f.manager, f.list, 0, 0, 10, 20, 0.5f);
  const auto s = f.sprites();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_FLOAT_EQ(px(s[0].vertices[3]), 26.0f);
  EXPECT_FLOAT_EQ(py(s[0].vertices[3]), 28.0f);
  EXPECT_EQ(s[0].vertices[0].z, 0.5f);
  EXPECT_EQ(s[0].vertices[0].colour, output::WHITE);
  // A tint channel with its top bit set is full; below it, x 255 / 128.
  EXPECT_EQ(s[1].vertices[0].colour, (output::Rgba8{0xFF, 127, 0, 0xFF}));
}

}  // namespace
}  // namespace velk::core
