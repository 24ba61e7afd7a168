// The player's, the effects' and the screen effects' emitters.
#include <gtest/gtest.h>

#include "velk/core/effects/effect.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/play_world.hpp"

namespace velk::core {
namespace {

struct EmitPlay {
  testing::TestWorld t = testing::make_play_world({0, 1, false, {}});
  World& w() { return *t; }
  Player& p() { return *t->state.player; }

  // A live, drawable VM of the player's sprite file.
  AnmVm sprite_vm(float x, float y) {
    AnmVm vm;
    vm.set_script(w().state.anm, w().state.rng, PLAYER_SPRITE_SLOT, 0);
    vm.position = {x, y, 0};
    return vm;
  }
  std::vector<output::DrawCmd> emit(TaskKind kind, std::uint8_t sub, std::uint64_t index = 0) {
    output::DrawList list;
    emit_frame(w(), {kind, index}, sub, list);
    return list.commands;
  }
};

template <class T>
std::vector<T> all_of(const std::vector<output::DrawCmd>& cmds) {
  std::vector<T> out;
  for (const auto& c : cmds) {
    if (const auto* x = std::get_if<T>(&c)) out.push_back(*x);
  }
  return out;
}

TEST(PlayerEmit, TrailAlphasAndTheHitColour) {
  EmitPlay e;
  Player& p = e.p();
  p.vm.script.reset();  // only the shot
  PlayerShot& s = p.shots[0];
  s.vm = e.sprite_vm(0, 0);
  s.vm.color = 0x80FFFFFFu;  // A0 = 128
  s.shot_state = 1;
  s.kept = 1;
  s.pos = {100, 200, 0};
  s.spare = {0x10, 0x20, 0x30};
  s.beam_areas = 3;  // s = 6: the anchor and points 2 and 4
  for (auto& seg : s.segments) seg = {PLAYER_UNSET, 0, 0};
  for (std::size_t k = 0; k < 6; ++k) s.segments[k] = {100, 190.0f - static_cast<float>(k), 0.3f};
  auto sprites = all_of<output::SpriteVerts>(e.emit(TaskKind::Player, 0));
  ASSERT_EQ(sprites.size(), 4u);  // the shot's copy, the anchor, points 2 and 4
  // d = 2 * trunc(3 * 128 / 8) = 96; a_j = 96 - j * 96 / 3.
  const std::vector<std::uint8_t> alphas = {sprites[0].vertices[0].colour.a, sprites[1].vertices[0].colour.a,
                                            sprites[2].vertices[0].colour.a, sprites[3].vertices[0].colour.a};
  EXPECT_EQ(alphas, (std::vector<std::uint8_t>{128, 128, 64, 32}));
  EXPECT_EQ(sprites[0].vertices[0].colour.r, 0x10);
  EXPECT_EQ(sprites[1].vertices[0].colour.r, 0x10);
  // With the gauge at its high mark the points turn red.
  p.run.gauge = static_cast<std::int16_t>(p.run.gauge_range_2.second);
  sprites = all_of<output::SpriteVerts>(e.emit(TaskKind::Player, 0));
  ASSERT_EQ(sprites.size(), 4u);
  EXPECT_EQ(sprites[0].vertices[0].colour.r, 0x10);
  EXPECT_EQ(sprites[2].vertices[0].colour.r, 0xFF);
  EXPECT_EQ(sprites[2].vertices[0].colour.g, 0x40);
  // A hole at point 2 ends the trail after the anchor.
  s.segments[2][0] = PLAYER_UNSET;
  EXPECT_EQ(all_of<output::SpriteVerts>(e.emit(TaskKind::Player, 0)).size(), 2u);
  // Hit shots are sub 1's, above the player.
  s.shot_state = 2;
  EXPECT_TRUE(all_of<output::SpriteVerts>(e.emit(TaskKind::Player, 0)).empty());
  prepare_shots(p, e.w().state.anm, 2);  // places it at its position + (32, 16)
  EXPECT_EQ(all_of<output::SpriteVerts>(e.emit(TaskKind::Player, 1)).size(), 1u);
}

TEST(PlayerShotPrep, AngleHitTintAndPass) {
  EmitPlay e;
  Player& p = e.p();
  AnmManager& anm = e.w().state.anm;
  struct Case {
    std::uint8_t layer_byte;  // the shot's pass
    std::uint16_t follow;     // the sprite's owner-option word
    std::uint8_t hit;
    std::uint8_t pass;
    float rotation;  // expected after the preparation
    std::uint32_t colour;
    bool placed;
  };
  const Case cases[] = {
      {1, 1, 0, 1, 0.75f, 0x80123456u, true},   // follows the angle
      {1, 0, 0, 1, 0.25f, 0x80123456u, true},   // keeps its own rotation
      {1, 1, 1, 1, 0.75f, 0x80FF4040u, true},   // hit tint, alpha kept
      {2, 1, 2, 2, 0.75f, 0x80123456u, true},   // pass 2 tints only hit byte 1
      {2, 1, 1, 2, 0.75f, 0x80FF4040u, true},
      {2, 1, 1, 1, 0.25f, 0x80123456u, false},  // the other pass leaves it alone
  };
  for (const Case& c : cases) {
    PlayerShot& s = p.shots[0];
    s.vm = e.sprite_vm(0, 0);
    s.vm.layer = c.follow;
    s.vm.rotation = {0, 0, 0.25f};
    s.vm.flags &= ~anm_flag::ROTATION_CHANGED;
    s.vm.color = 0x80123456u;
    s.shot_state = c.layer_byte;
    s.gauge_mark = c.hit;
    s.kept = 0;
    s.angle = 0.75f;
    s.pos = {100, 200, 0};
    prepare_shots(p, anm, c.pass);
    const std::string at = std::to_string(&c - cases);
    EXPECT_EQ(s.vm.rotation[2], c.rotation) << at;
    EXPECT_EQ(s.vm.color, c.colour) << at;
    EXPECT_EQ(s.vm.position[0] == 132.0f && s.vm.position[1] == 216.0f, c.placed) << at;
    if (c.follow != 0 && c.placed && c.pass == 1) {
      EXPECT_NE(s.vm.flags & anm_flag::ROTATION_CHANGED, 0u) << at;
    }
  }
}

TEST(PlayerEmit, BombFlashesFillsAndTheContinueMenu) {
  EmitPlay e;
  Player& p = e.p();
  p.bombing = 1;
  p.bomb_character = 3;
  p.bomb_kind = bomb_kind::WINDOW_UNFOCUSED;
  struct Case {
    std::int32_t t;
    std::optional<std::uint32_t> argb;
  };
  const Case cases[] = {{89, {}}, {90, 0x00FFFFFFu}, {120, 0xFFFFFFFFu}, {121, 0x70FFFFFFu}, {221, {}}};
  for (const Case& c : cases) {
    p.bomb_timer = Timer::at(c.t);
    const auto fills = all_of<output::FillRect>(e.emit(TaskKind::Player, 0));
    if (!c.argb) {
      EXPECT_TRUE(fills.empty()) << c.t;
      continue;
    }
    ASSERT_EQ(fills.size(), 1u) << c.t;
    EXPECT_EQ(fills[0].colour, argb_to_rgba(*c.argb)) << c.t;
    EXPECT_EQ(fills[0].w, 384.0f);
  }
  // Hazel's deathbomb: the fill fades from frame 100 on.
  p.bomb_character = 6;
  p.bomb_timer = Timer::at(130);
  auto fills = all_of<output::FillRect>(e.emit(TaskKind::Player, 0));
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].colour, argb_to_rgba(static_cast<std::uint32_t>(255 - (255 * 130 - 25500) / 60) << 24 | 0xFFu));
  // While the continue menu is open the player is not drawn.
  p.bombing = 0;
  p.vm = e.sprite_vm(200, 300);
  EXPECT_EQ(all_of<output::SpriteVerts>(e.emit(TaskKind::Player, 0)).size(), 1u);
  e.w().state.globals.continue_menu = true;
  EXPECT_TRUE(all_of<output::SpriteVerts>(e.emit(TaskKind::Player, 0)).empty());
}

TEST(EffectEmit, ListsAndScreenRectangles) {
  EmitPlay e;
  EffectManager& fx = e.w().state.effects;
  EffectSpawn spark;
  spark.kind = 3;
  spark.pos = {10, 20, 0};
  ASSERT_NE(spawn_effect(fx, e.w().state.anm, e.w().state.rng, 0, spark), nullptr);
  fx.draw_lists[0].push(0);
  fx.draw_lists[1].push(0);  // the stage's list: not drawn here
  fx.draw_lists[3].push(0);  // the bullet layer's: not drawn here
  const auto cmds = e.emit(TaskKind::EffectManager, 0);
  const auto sprites = all_of<output::SpriteVerts>(cmds);
  ASSERT_EQ(sprites.size(), 1u);
  EXPECT_EQ(all_of<output::Viewport>(cmds).size(), 1u);

  struct Case {
    std::uint8_t type;
    float value;
    std::optional<output::ScreenRect> rect;
    std::uint8_t alpha;
  };
  const Case cases[] = {{0, 300, output::FULL_SCREEN, 255}, {1, 100, {}, 0},         {2, -3, PLAY_AREA, 0},
                        {3, 77.9f, PLAY_AREA, 77},       {5, 128, output::FULL_SCREEN, 128}, {6, 12, PLAY_AREA, 12}};
  for (const Case& c : cases) {
    fx.screen_effects.assign(1, ScreenRequest{});
    ScreenRequest& r = fx.screen_effects[0];
    r.type = c.type;
    r.value = c.value;
    r.param1 = 0x00123456;
    r.param2 = static_cast<std::int32_t>(0x80ABCDEFu);
    const auto got = e.emit(TaskKind::ScreenEffect, 0, 0);
    if (!c.rect) {
      EXPECT_TRUE(got.empty()) << int(c.type);
      continue;
    }
    const auto fills = all_of<output::FillRect>(got);
    ASSERT_EQ(fills.size(), 1u) << int(c.type);
    EXPECT_EQ(fills[0].w, c.rect->w);
    const std::uint32_t rgb = c.type == 3 ? 0xABCDEFu : 0x123456u;
    EXPECT_EQ(fills[0].colour, argb_to_rgba(rgb | std::uint32_t{c.alpha} << 24)) << int(c.type);
    r.state = SCREEN_FINISHED;
    EXPECT_TRUE(e.emit(TaskKind::ScreenEffect, 0, 0).empty());
  }
}

}  // namespace
}  // namespace velk::core
