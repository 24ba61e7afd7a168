// The replay of the stage's draw records: every tag's commands, the sprite
// cache of the projected stage quads and their fog.
#include <gtest/gtest.h>

#include "emit_fixture.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {
namespace {

using test::px;
using test::py;
using test::sheet;
namespace sd = stage_draw;

// A world whose stage is filled in by hand, so the replay can be tested without running a stage.
// The members are initialised in the order they stand in: `w` refers into `t`, and `stage` into
// `w`, so neither may move above what it refers to.
struct StageWorld {
  testing::TestWorld t = testing::make_test_world();
  World& w = *t;
  Stage& stage = w.state.stage.emplace();
  output::DrawList list;

  StageWorld() {
    // The sheet goes into slot 4, the slot that vm() and sprite() read. Slot 5 stays empty, which
    // the case of an unloaded slot relies on.
    auto r = w.state.anm.load_bytes(w.draw_list, nullptr, 4, "stage.anm", testing::write_anm({sheet(4, 1)}));
    EXPECT_TRUE(r);
  }
  // A VM with all that a sprite needs to be drawn: visible, white, unscaled, and with its size
  // copied from the sheet. Tests that want nothing drawn break one of these fields.
  AnmVm vm(std::uint16_t sprite = 0) const {
    AnmVm v;
    v.flags = anm_flag::VISIBLE | anm_flag::ENABLED;
    v.color = 0xFFFFFFFF;
    v.has_sprite = 1;
    v.slot = 4;
    v.sprite = sprite;
    v.scale = {1, 1};
    const AnmSprite& s = w.state.anm.slots[4]->sprites[sprite];
    v.sprite_size = {s.width, s.height};
    return v;
  }
  const AnmSprite& sprite(std::uint16_t i = 0) const { return w.state.anm.slots[4]->sprites[i]; }
  // A stage quad whose corners sit at depth z through a camera whose clip w
  // is the eye distance z.
  // Its VM is the stage's quad VM `index`, made afresh.
  sd::StageQuad quad(float z = 150, std::uint32_t index = 0) {
    // The vector only grows, so asking for index 0 after index 1 leaves VM 1 and its changes
    // alone. Growth may move the VMs, so a reference into quad_vms must be taken after the last
    // call that grows it.
    if (stage.quad_vms.size() <= index) stage.quad_vms.resize(index + 1);
    stage.quad_vms[index] = vm();
    sd::QuadCamera& c = stage.quad_cameras[0];
    // A point multiplied as a row vector gives clip (x, y, z, z). The w that x and y are divided
    // by is thus the depth itself, and z / w is 1 at any depth but 0.
    c.view_projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    c.fog_near = 100;
    c.fog_far = 200;
    c.fog = output::FogParams{100, 200, 1, 2, 3};
    c.fog_colour = {0x10, 0x20, 0x30};
    return sd::StageQuad{index, 0, {0, 0, z}};
  }
  // Puts the records in the list that `sub` replays and returns the commands they became. Only the
  // commands are cleared: the list's last texture, sprite cache and depth test carry over from one
  // call to the next.
  std::vector<output::DrawCmd> emit(std::uint8_t sub, std::vector<StageDrawRecord> records) {
    stage.draw_records[sub == 0 ? 0 : 1] = std::move(records);
    list.commands.clear();
    emit_frame(w, {TaskKind::Stage, 0}, sub, list);
    return list.commands;
  }
};

std::vector<std::uint32_t> kinds_of(const std::vector<output::DrawCmd>& cmds) {
  std::vector<std::uint32_t> k;
  for (const auto& c : cmds) k.push_back(output::cmd_kind(c));
  return k;
}

// The stage tests compare whole draw lists as rows of these tag numbers, so each alternative has
// to keep its own.
TEST(StageDrawRecord, TagsOfEveryVariant) {
  const std::pair<StageDrawRecord, int> cases[] = {
      {{sd::Vertices{11}}, 11}, {{sd::PlayAreaViewport{}}, 2}, {{sd::ResetTexture{}}, 3}, {{sd::DepthTest{}}, 4},
      {{sd::ClearColour{}}, 5},  {{sd::FillViewport{}}, 6},     {{sd::DepthClear{}}, 7},   {{sd::FillPlayArea{}}, 8},
      {{sd::Sprite{}}, 9},       {{sd::StageQuad{}}, 10},       {{sd::EffectRing{}}, 12},  {{sd::EffectSprite{}}, 13},
      {{sd::Band{}}, 14},
  };
  for (const auto& [record, tag] : cases) EXPECT_EQ(record.tag(), tag);
}

TEST(StageEmit, StateAndFillRecords) {
  StageWorld s;
  // Both start out filled, so that the reset record has something to clear.
  s.list.last_texture = 3;
  s.list.sprite_cache = output::SpriteCacheEntry{4, 0, 0, 0};
  const auto cmds = s.emit(0, {{sd::PlayAreaViewport{}}, {sd::ResetTexture{}}, {sd::DepthTest{1}},
                               {sd::ClearColour{0xFF102030}}, {sd::FillViewport{0x80405060}},
                               {sd::DepthClear{0x00FFEEDD}}, {sd::FillPlayArea{0x40000000}}});
  // Seven records give six commands: the texture reset emits nothing and is seen only in
  // last_texture and sprite_cache below.
  ASSERT_EQ(kinds_of(cmds), (std::vector<std::uint32_t>{2, 8, 9, 3, 10, 11}));
  EXPECT_EQ(std::get<output::Viewport>(cmds[0]).rect, PLAY_AREA);
  EXPECT_EQ(s.list.viewport, PLAY_AREA);
  EXPECT_FALSE(s.list.last_texture);
  EXPECT_FALSE(s.list.sprite_cache);
  EXPECT_EQ(std::get<output::SetState>(cmds[1]).depth_test, 1);
  EXPECT_EQ(s.list.depth_test, 1);
  // The record colours hold red in their lowest byte.
  EXPECT_EQ(std::get<output::Clear>(cmds[2]).colour, (output::Rgba8{0x30, 0x20, 0x10, 0xFF}));
  // Read from the low end, 0x80405060 is red 0x60, green 0x50, blue 0x40 and alpha 0x80.
  EXPECT_EQ(std::get<output::FillViewport>(cmds[3]).colour, (output::Rgba8{0x60, 0x50, 0x40, 0x80}));
  EXPECT_EQ(std::get<output::ClearDepth>(cmds[4]).value, 0x00FFEEDDu);
  const auto& fill = std::get<output::FillRect>(cmds[5]);
  // The record holds only a colour; the rectangle is the play area, 384 by 448 pixels with its
  // corner at (32, 16).
  EXPECT_EQ((std::array{fill.x, fill.y, fill.w, fill.h}), (std::array{32.0f, 16.0f, 384.0f, 448.0f}));
  EXPECT_EQ(fill.colour, (output::Rgba8{0, 0, 0, 0x40}));
  // The second list is sub 1's; sub 2 replays nothing.
  EXPECT_EQ(kinds_of(s.emit(1, {{sd::DepthTest{0}}})), (std::vector<std::uint32_t>{8}));
  EXPECT_TRUE(s.emit(2, {}).empty());
}

TEST(StageEmit, ReadyVerticesAndSprites) {
  StageWorld s;
  sd::Vertices v{1};
  v.vertices[2].x = 0.25f;
  v.texture = 5;
  // The blend mode is a field inside the VM flags, so 1 here and 3 in `keep` are shifted into
  // place. `keep` lacks the no-depth-write flag and so has to turn depth writes back on.
  v.vm_flags = (1u << anm_flag::BLEND_SHIFT) | anm_flag::NO_DEPTH_WRITE;
  sd::Vertices keep{0};
  keep.vm_flags = 3u << anm_flag::BLEND_SHIFT;
  // A sprite record names its VM by its index in the copies of its own phase, here copy 0 of phase
  // 0, so the copy must exist before the replay.
  s.stage.sprite_copies[0] = {s.vm()};
  s.stage.sprite_copies[0][0].position = {100.3f, 100, 0};
  sd::Sprite sprite{0, 2, 0.4f};
  const auto cmds = s.emit(0, {{v}, {keep}, {sprite}});
  ASSERT_EQ(kinds_of(cmds), (std::vector<std::uint32_t>{7, 7, 7}));
  const auto& a = std::get<output::SpriteVerts>(cmds[0]);
  EXPECT_EQ(a.vertices, v.vertices);
  EXPECT_EQ(a.texture, 5u);
  EXPECT_EQ(a.blend, 1);
  EXPECT_EQ(a.depth_write, 0);
  EXPECT_EQ(std::get<output::SpriteVerts>(cmds[1]).blend, 1) << "blend 3 keeps the last";
  EXPECT_EQ(std::get<output::SpriteVerts>(cmds[1]).depth_write, 1);
  const auto& q = std::get<output::SpriteVerts>(cmds[2]);
  // The sprite is 16 pixels wide and centred: 100.3 - 8 = 92.3, which mode 2 snaps to 92. The
  // depth is the record's 0.4, not the 0 in the VM's position.
  EXPECT_FLOAT_EQ(px(q.vertices[0]), 92.0f);
  EXPECT_EQ(q.vertices[0].z, 0.4f);
  EXPECT_EQ(s.list.last_texture, s.sprite().texture);
}

TEST(StageEmit, StageQuadIsProjectedAndFogged) {
  StageWorld s;
  // The tint holds red in bits 16 to 23, so 0xFF40FF80 is red 0x40, green 0xFF and blue 0x80. Each
  // channel is multiplied and shifted right by 7, which makes 0x80 neutral, and stops at 255.
  s.w.state.anm.tint_on = 1;
  s.w.state.anm.tint = 0xFF40FF80;
  sd::StageQuad q = s.quad(150);
  AnmVm& vm = s.stage.quad_vms[0];
  vm.color = 0xFFFFFFFF;
  vm.matrix[0] = 0.5f;  // corners at +-64 in x
  vm.matrix[5] = 0.25f;
  vm.position = {500, 500, 500};  // the record's position is the instance's
  const auto cmds = s.emit(0, {{q}});
  // The quad brings its own fog: one command switches it on, the sprite follows, and the last
  // switches it off, so that later records are drawn without it.
  ASSERT_EQ(kinds_of(cmds), (std::vector<std::uint32_t>{17, 7, 17}));
  EXPECT_EQ(std::get<output::SetFog>(cmds[0]).fog, s.stage.quad_cameras[0].fog);
  EXPECT_FALSE(std::get<output::SetFog>(cmds[2]).fog);
  EXPECT_FALSE(s.list.fog);
  const auto& sv = std::get<output::SpriteVerts>(cmds[1]);
  const AnmSprite& sp = s.sprite();
  // (x / 150, y / 150) in the full-screen viewport.
  EXPECT_NEAR(px(sv.vertices[0]), 320 - 64.0f / 150 * 320, 1e-3);
  // At depth 150 the half sizes 64 and 32 become 64 / 150 x 320 = 136.53 and 32 / 150 x 240 = 51.2
  // pixels, so vertex 0 stands near (183.47, 291.2) and vertex 3 at x 456.53.
  EXPECT_NEAR(py(sv.vertices[0]), 240 + 32.0f / 150 * 240, 1e-3);
  EXPECT_NEAR(px(sv.vertices[3]), 320 + 64.0f / 150 * 320, 1e-3);
  for (const auto& v : sv.vertices) {
    EXPECT_FLOAT_EQ(v.fog, 0.5f);
    EXPECT_EQ(v.fog_colour, (output::Rgba8{0x10, 0x20, 0x30, 0xFF}));
    EXPECT_EQ(v.colour, (output::Rgba8{0x7F, 0xFF, 0xFF, 0xFF})) << "255 x 64 >> 7, and 255 x 128 stays 255";
    EXPECT_FLOAT_EQ(v.z, 1.0f);
  }
  EXPECT_EQ(sv.vertices[0].u, sp.u_left);
  EXPECT_EQ(sv.vertices[3].u, sp.u_right);
  EXPECT_EQ(sv.vertices[3].v, sp.v_bottom);

  // Fog factors clamp to 0..1 across the range.
  for (const auto& [z, fog] : {std::pair{50.0f, 1.0f}, {175.0f, 0.25f}, {400.0f, 0.0f}}) {
    // The factor is (200 - z) / 100: 175 gives 0.25, 50 gives 1.5 cut to 1, and 400 gives -2 cut
    // to 0. The sprite is command 1, between the two fog commands.
    const auto c = s.emit(0, {{s.quad(z)}});
    EXPECT_FLOAT_EQ(std::get<output::SpriteVerts>(c.at(1)).vertices[0].fog, fog) << z;
  }
}

TEST(StageEmit, StageQuadsShareTheirSpriteUntilReset) {
  StageWorld s;
  const AnmSprite& sp = s.sprite();
  // A ready-vertex record between two quads of one sprite changes the last
  // texture; the second quad takes it from the cache unless a reset comes first.
  sd::Vertices other{0};
  other.texture = 99;
  auto texture_of_last_quad = [&](std::vector<StageDrawRecord> records) {
    // The last command switches the fog off, so the last quad's sprite is the one before it.
    const auto cmds = s.emit(0, std::move(records));
    return std::get<output::SpriteVerts>(cmds.at(cmds.size() - 2)).texture;
  };
  // The first quad leaves its sprite cached, then `other` makes 99 the last texture. The second
  // quad finds its sprite in the cache, skips the lookup that would set the texture, and is drawn
  // with 99.
  EXPECT_EQ(texture_of_last_quad({{s.quad()}, {other}, {s.quad()}}), 99u);
  EXPECT_EQ(texture_of_last_quad({{s.quad()}, {other}, {sd::ResetTexture{}}, {s.quad()}}), sp.texture);
  // A horizontally scrolling sprite always looks itself up.
  sd::StageQuad scrolled = s.quad(150, 1);
  // The offset has to be set after quad(), which makes the VM afresh. The plain quad() in the next
  // list touches VM 0 only.
  s.stage.quad_vms[1].uv_offset = {0.25f, 0};
  EXPECT_EQ(texture_of_last_quad({{s.quad()}, {other}, {scrolled}}), sp.texture);
  EXPECT_EQ(s.list.sprite_cache->u, sp.u_left + 0.25f);
}

TEST(StageEmit, StageQuadWithoutASpriteDrawsNothing) {
  StageWorld s;
  struct Case {
    const char* what;
    void (*change)(AnmVm&);
  };
  const Case cases[] = {
      {"no sprite", [](AnmVm& v) { v.has_sprite = 0; }},
      {"hidden", [](AnmVm& v) { v.flags &= ~anm_flag::VISIBLE; }},
      {"unloaded slot", [](AnmVm& v) { v.slot = 5; }},
      {"sprite past the slot's", [](AnmVm& v) { v.sprite = 9; }},
  };
  for (const Case& c : cases) {
    sd::StageQuad q = s.quad();
    // The change comes after quad(), which would undo it; the fresh VM also keeps one case's
    // change out of the next.
    c.change(s.stage.quad_vms[0]);
    // No fog commands appear either, so a quad that cannot be drawn leaves the fog as it was.
    EXPECT_TRUE(s.emit(0, {{q}}).empty()) << c.what;
    EXPECT_FALSE(s.list.sprite_cache) << c.what;
  }
}

TEST(StageEmit, BandIsOpaqueBlackWithoutDepthTest) {
  StageWorld s;
  s.list.depth_test = 1;
  const auto cmds = s.emit(1, {{sd::Band{40, 10, {100, 200}}}});
  ASSERT_EQ(kinds_of(cmds), (std::vector<std::uint32_t>{8, 7}));
  EXPECT_EQ(std::get<output::SetState>(cmds[0]).depth_test, 0);
  EXPECT_EQ(s.list.depth_test, 0);
  const auto& b = std::get<output::SpriteVerts>(cmds[1]);
  EXPECT_EQ(b.texture, 0u);
  EXPECT_EQ(b.blend, 0);
  EXPECT_EQ(b.depth_write, 1);
  // The point (100, 200) in the play area is (132, 216) on the screen. Vertices 0 and 2 lie 40 to
  // either side and 40 above, vertices 1 and 3 lie 10 to either side and 10 above, each plus half
  // a pixel: 132 - 40 + 0.5 = 92.5.
  const float expected[4][2] = {{92.5f, 176.5f}, {122.5f, 206.5f}, {172.5f, 176.5f}, {142.5f, 206.5f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(px(b.vertices[i]), expected[i][0]) << i;
    EXPECT_FLOAT_EQ(py(b.vertices[i]), expected[i][1]) << i;
    EXPECT_EQ(b.vertices[i].colour, (output::Rgba8{0, 0, 0, 0xFF}));
    EXPECT_EQ(b.vertices[i].z, 0.8f);
  }
}

TEST(StageEmit, EffectRingsAndEffectSprites) {
  StageWorld s;
  Effect& ring = s.w.state.effects.effects[5];
  ring.vm = s.vm(1);
  ring.pos = {100, 50, 0.2f};
  ring.shape = EffectShape{30, 0, 6, 3, 0, 0, 0};
  output::DrawList direct;
  // Drawing the same polygon straight into a second list gives the vertices that the replayed
  // record must match.
  emit_effect_polygon(s.w.state.anm, direct, ring.vm, effect_ring(ring));
  ASSERT_EQ(direct.commands.size(), 6u);
  auto cmds = s.emit(0, {{sd::EffectRing{5}}});
  ASSERT_EQ(cmds.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(std::get<output::SpriteVerts>(cmds[i]).vertices, std::get<output::SpriteVerts>(direct.commands[i]).vertices);
  }
  EXPECT_EQ(std::get<output::SpriteVerts>(cmds[0]).vertices[0].z, 0.2f);

  // Sprite 0 is 16x8. Form 1: centred on the screen point at size x the
  // sprite, in the record's colour, depth 0, not snapped.
  Effect& e = s.w.state.effects.effects[7];
  e.vm = s.vm(0);
  e.vm.position2 = {1, 2, 0};
  e.pos = {100, 50, 0.5f};
  s.w.state.anm.tint_on = 1;
  s.w.state.anm.tint = 0x80808040;
  // The second record is zero in every field after its index, so the place, size and colour it
  // draws with come from the effect itself.
  cmds = s.emit(1, {{sd::EffectSprite{7, 1, {200, 100}, 0.6f, 0x80FF0000, 2.0f}}, {sd::EffectSprite{7, 0, {}, 0, 0, 0}}});
  ASSERT_EQ(kinds_of(cmds), (std::vector<std::uint32_t>{7, 7}));
  const auto& projected = std::get<output::SpriteVerts>(cmds[0]);
  // The point is already in screen pixels, so no play-area offset is added. At size 2 the sprite
  // is 32 by 16: 200 - 16 + 0.5 = 184.5 and 100 - 8 + 0.5 = 92.5.
  EXPECT_FLOAT_EQ(px(projected.vertices[0]), 184.5f);
  EXPECT_FLOAT_EQ(py(projected.vertices[0]), 92.5f);
  EXPECT_FLOAT_EQ(px(projected.vertices[3]), 216.5f);
  EXPECT_FLOAT_EQ(py(projected.vertices[3]), 108.5f);
  EXPECT_EQ(projected.vertices[0].z, 0.0f);
  // Red lies in bits 16 to 23 here, as in the tint and unlike in the fill records.
  EXPECT_EQ(projected.vertices[0].colour, (output::Rgba8{0xFF, 0, 0, 0x80})) << "the record's colour, tinted (blue x 64 / 128)";
  // Any other form: the effect at its play-area position plus its VM's
  // second position, mode 2 (snapped), depth 0.
  const auto& plain = std::get<output::SpriteVerts>(cmds[1]);
  // Across, 32 + 100 + 1 - 8 = 125; down, 16 + 50 + 2 - 4 = 64.
  EXPECT_FLOAT_EQ(px(plain.vertices[0]), 125.0f);
  EXPECT_FLOAT_EQ(py(plain.vertices[0]), 64.0f);
  EXPECT_EQ(plain.vertices[0].z, 0.0f);
  EXPECT_EQ(plain.vertices[0].colour, (output::Rgba8{0xFF, 0xFF, 0x7F, 0xFF}));

  e.vm.flags = 0;
  EXPECT_TRUE(s.emit(1, {{sd::EffectSprite{7, 1, {200, 100}, 0, 0xFFFFFFFF, 1}}}).empty());
  // EFFECT_COUNT is the first index past the last effect. A death test runs its statement in a
  // child process, so the abort leaves this world as it was.
  EXPECT_DEATH(s.emit(0, {{sd::EffectRing{EFFECT_COUNT}}}), "effect index");
  EXPECT_DEATH(s.emit(0, {{sd::EffectSprite{0xFFFF}}}), "effect index");
}

}  // namespace
}  // namespace velk::core
