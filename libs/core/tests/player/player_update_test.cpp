// The player's frame in play: movement, focus, the gauge, the life cycle,
// bombs and shots, on the synthetic game folder through the play world.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "player/player_internal.hpp"
#include "velk/base/log.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/play_world.hpp"

namespace velk::core::player_update_tests {
namespace {

constexpr std::uint16_t SHOT = 0x01, BOMB = 0x02, FOCUS = 0x04, UP = 0x10, DOWN = 0x20, LEFT = 0x40, RIGHT = 0x80;

struct Play {
  testing::TestWorld t;
  explicit Play(std::uint8_t type = 0) : t(testing::make_play_world({type, 1, false, {}, false})) {}
  World& w() { return *t; }
  Player& p() { return *t->state.player; }
  void frames(int n, std::uint16_t input = 0) {
    for (int i = 0; i < n; ++i) testing::play_frame(*t, input);
  }
  std::size_t active_areas(const DamageAreas& a) const {
    std::size_t n = 0;
    for (const DamageCircle& c : a) n += c.active;
    return n;
  }
  std::size_t live_shots() {
    std::size_t n = 0;
    for (const PlayerShot& s : p().shots) n += s.shot_state != 0;
    return n;
  }
};

TEST(PlayerMove, DirectionsSpeedsClampsAndBoxes) {
  struct Case {
    std::uint16_t input;
    std::array<float, 2> step;
  };
  const float d = 2.8284271f, fd = 1.4142135f;
  const Case cases[] = {
      {UP, {0, -4}},        {DOWN, {0, 4}},         {LEFT, {-4, 0}},         {RIGHT, {4, 0}},
      {UP | DOWN, {0, 4}},  {UP | LEFT, {-d, -d}},  {DOWN | RIGHT, {d, d}},  {UP | DOWN | RIGHT, {d, -d}},
      {FOCUS | UP, {0, -2}}, {FOCUS | DOWN | LEFT, {-fd, fd}}, {0, {0, 0}},
  };
  for (const Case& c : cases) {
    Play play;
    play.frames(1);  // appears, then protected
    const std::array<float, 3> before = play.p().pos;
    // The focus needs a frame to change before it counts for the movement.
    play.frames(1, c.input);
    const std::array<float, 3> after = play.p().pos;
    EXPECT_NEAR(after[0] - before[0], c.step[0], 1e-4) << c.input;
    EXPECT_NEAR(after[1] - before[1], c.step[1], 1e-4) << c.input;
  }
  Play play;
  play.frames(200, RIGHT | DOWN);
  const Player& p = play.p();
  EXPECT_EQ(p.pos[0], 376.0f);
  EXPECT_EQ(p.pos[1], 432.0f);
  EXPECT_FLOAT_EQ(p.hit_box[0], 376.0f - 1.65f / 2);
  EXPECT_FLOAT_EQ(p.item_box[3], 432.0f + 12.0f);
}

TEST(PlayerFocus, FlashMarkAndTheSettledFocus) {
  Play play;
  play.frames(10);
  play.frames(1, FOCUS);
  EffectManager& fx = play.w().state.effects;
  EXPECT_EQ(play.p().focused, 1);
  EXPECT_EQ(fx.effects[effect_slot::FOCUS].alive, 1);
  auto flashes = [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < EFFECT_RING; ++i) n += fx.effects[i].alive && (fx.effects[i].kind == 28 || fx.effects[i].kind == 29);
    return n;
  };
  EXPECT_EQ(flashes(), 1u);  // the focus had held for ten frames
  play.frames(2, 0);         // a change within 4 frames shows no flash
  EXPECT_EQ(flashes(), 1u);
  play.frames(7, FOCUS);  // the change, then six frames held
  EXPECT_EQ(play.p().focus_settled, 0);
  play.frames(1, FOCUS);
  EXPECT_EQ(play.p().focus_settled, 1);
}

TEST(PlayerGauge, ShootingFocusedRaisesItIdleLowersIt) {
  Play play;
  play.frames(40, FOCUS);
  Player& p = play.p();
  PlayerContext ctx = PlayerContext::of(play.w().state);
  // Shooting with the idle timer run out: the focus timer's n / 15 a frame.
  p.idle_timer = Timer::at(0);
  p.focus_timer = Timer::at(0);
  p.run.gauge = 0;
  for (int i = 0; i < 45; ++i) p.update(FOCUS | SHOT, FOCUS | SHOT, ctx);
  EXPECT_EQ(p.run.gauge, 0 * 15 + 1 * 15 + 2 * 15);
  // Unfocused shooting lowers it the same way.
  p.focus_timer = Timer::at(0);
  p.focus_frames = 30;
  p.focused = 0;
  for (int i = 0; i < 16; ++i) p.update(SHOT, SHOT, ctx);
  EXPECT_EQ(p.run.gauge, 45 - 1);
  // Not shooting: once the idle timer passes 29 the gauge falls by 2 a frame
  // inside the inner band, 5 outside the outer one, and snaps to 0 near it.
  p.shot_timer = Timer::at(-1);
  p.idle_timer = Timer::at(30);
  p.focus_frames = 30;
  p.update(0, 0, ctx);
  EXPECT_EQ(p.run.gauge, 42);
  p.run.gauge = -9000;
  p.update(0, 0, ctx);
  EXPECT_EQ(p.run.gauge, -8995);
  p.run.gauge = 7;
  p.update(0, 0, ctx);
  EXPECT_EQ(p.run.gauge, 0);
  // Within 30 frames of a focus change the gauge does not move.
  p.run.gauge = 500;
  p.focus_frames = 0;
  p.update(FOCUS, 0, ctx);
  EXPECT_EQ(p.run.gauge, 500);
}

TEST(PlayerLife, AppearProtectHitDieRespawnGameOver) {
  Play play;
  Player& p = play.p();
  play.frames(1);
  EXPECT_EQ(p.state, player_state::PROTECTED);
  EXPECT_EQ(p.bomb_allowance, 18);
  play.frames(240);
  EXPECT_EQ(p.state, player_state::ALIVE);

  WorldState& s = play.w().state;
  s.bullets.emplace();
  p.run.bombs = 0.0f;
  p.run.lives = 1.0f;
  p.run.stage_stars = 120;
  p.run.star_tally = 120;
  p.run.run_counters[RUN_COUNTER_STARS] = 120;  // the run's star total drains with the count
  p.run.power = 40;
  PlayerContext ctx = PlayerContext::of(s);
  p.hit(ctx);
  EXPECT_EQ(p.bomb_allowance, 2);
  const std::int32_t rank_before = s.rank.value * 100 + s.rank.hundredths;
  // The console logger gets a second sink while the player dies.
  base::log::set_filter("error,velk_core::player=info");
  base::log::info("velk_core::player", "capture");  // makes the console logger
  std::ostringstream logged;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
  auto logger = spdlog::get("velk");
  ASSERT_TRUE(logger);
  logger->sinks().push_back(sink);
  const std::int32_t frame_before = p.stage_frame;
  play.frames(2);  // the window runs out: death in the second frame
  logger->sinks().pop_back();
  base::log::set_filter("error");
  const std::string text = logged.str();
  // Logged in the second frame, with the player's stage frame then.
  EXPECT_NE(text.find("velk_core::player: player death at frame " + std::to_string(frame_before + 1)), std::string::npos)
      << text << " (stage frame before: " << frame_before << ")";
  EXPECT_EQ(p.death_count, 1);
  EXPECT_EQ(p.run.stage_stars, 81);  // two window frames take 15 each, the death a tenth of the rest
  EXPECT_EQ(p.run.star_tally, 81);
  EXPECT_EQ(p.run.run_counters[RUN_COUNTER_STARS], 81u);
  EXPECT_EQ(p.run.power, 24.0f);
  ItemManager& items = s.bullets->items;
  ASSERT_EQ(items.active.size(), 6u);
  EXPECT_EQ(items.items[items.active[0]].kind, 2);
  EXPECT_EQ(items.items[items.active[0]].state, 2);
  EXPECT_EQ(s.rank.value * 100 + s.rank.hundredths, std::max(rank_before - 1600, s.rank.minimum * 100));
  play.frames(40);
  EXPECT_EQ(p.run.lives, 0.0f);
  EXPECT_EQ(p.run.bombs, 3.0f);  // the shot file's bombs per life
  EXPECT_EQ(s.hud_refresh_lives, 2);
  EXPECT_EQ(p.pos[0], 192.0f);

  // No life left: the game ends and five full-power items drop.
  play.frames(300);
  ASSERT_EQ(p.state, player_state::ALIVE);
  items.active.clear();
  for (Item& it : items.items) it.alive = 0;
  p.run.bombs = 0.0f;
  p.hit(ctx);
  play.frames(2);
  EXPECT_EQ(items.active.size(), 5u);
  EXPECT_EQ(items.items[items.active[0]].kind, 4);
  play.frames(40);
  EXPECT_TRUE(s.globals.continue_menu);  // the game-over flag the kind-6 section raises
}

TEST(BombStart, CostsKindsAndTheDissolveBomb) {
  struct Case {
    float bombs;
    bool window, automatic, focus;
    std::uint32_t flags;
    float bombs_after;
    std::uint64_t kind;
  };
  const Case cases[] = {
      {3.0f, false, false, false, 0, 2.0f, bomb_kind::UNFOCUSED},
      {3.0f, false, false, true, 0, 2.0f, bomb_kind::FOCUSED},
      {1.5f, true, false, false, 0, 0.0f, bomb_kind::WINDOW_UNFOCUSED},
      {3.0f, true, false, true, 0, 1.0f, bomb_kind::WINDOW_FOCUSED},
      {3.0f, true, true, false, 0, 0.0f, bomb_kind::WINDOW_UNFOCUSED},
      {3.0f, false, false, false, 0x100, 3.0f, bomb_kind::DISSOLVE},
  };
  for (const Case& c : cases) {
    Play play;
    Player& p = play.p();
    WorldState& s = play.w().state;
    p.run.bombs = c.bombs;
    p.in_window = c.window;
    p.focused = c.focus;
    p.bomb_allowance = 15;
    s.globals.flags = c.flags;
    PlayerContext ctx = PlayerContext::of(s);
    player_detail::bomb_start(p, c.automatic, ctx);
    EXPECT_EQ(p.run.bombs, c.bombs_after) << c.bombs << c.window;
    EXPECT_EQ(p.bomb_kind, c.kind) << c.bombs << c.window;
    EXPECT_EQ(p.bomb_allowance, 18);  // + 6, capped by the shot file
    EXPECT_EQ(p.bombing, 1);
    EXPECT_EQ(p.bomb_duration, 999);
  }
}

TEST(PlayerFrame, RespawnClearCornerRuleAndTheItemPull) {
  Play play;
  Player& p = play.p();
  WorldState& s = play.w().state;
  s.ascii_layer.gauge_vms.resize(5);
  s.ascii_layer.gauge_state = 1;
  play.frames(1);
  // Appearing leaves 60 frames of a bullet area over the whole field.
  EXPECT_EQ(p.respawn_clear, 59);
  ASSERT_EQ(p.bullet_areas[0].active, 1);
  EXPECT_EQ(p.bullet_areas[0].size, (std::array<float, 2>{768, 896}));
  EXPECT_EQ(p.bullet_areas[0].hit_value, -1);
  play.frames(100, 0x40 | 0x20);  // to the bottom-left corner
  EXPECT_EQ(s.ascii_layer.gauge_state, 2);
  EXPECT_EQ(s.ascii_layer.gauge_vms[3].pending_interrupt, 2);
  EXPECT_EQ(s.ascii_layer.gauge_vms[4].pending_interrupt, 0);
  play.frames(45, 0x80);  // past x 160
  EXPECT_EQ(s.ascii_layer.gauge_state, 3);
  // A bomb pulls every item to the player once.
  auto& items = s.bullets.emplace().items;
  ASSERT_TRUE(spawn_item(items, s.anm, s.rng, 0, {100, 100, 0}, 1, 0, 0));
  ASSERT_TRUE(spawn_item(items, s.anm, s.rng, 0, {100, 100, 0}, 1, 0, 0));
  items.items[1].state = 1;
  items.items[1].velocity = {3, 3, 0};
  play.frames(1, BOMB);
  EXPECT_EQ(p.collect_all_items, 0);
  EXPECT_EQ(items.items[0].state, 1);
  EXPECT_EQ(items.items[0].velocity, (std::array<float, 3>{0, -0.5f, 0}));
  EXPECT_EQ(items.items[1].velocity, (std::array<float, 3>{3, 3, 0}));  // already flying keeps its motion
  EXPECT_EQ(s.effects.stage_view.player, p.pos);
}

TEST(EffectTask, RegistrationLoadsTheStageEffectFileOrFails) {
  auto bare = testing::make_test_world();
  auto failed = bare->register_task(Chain::Calc, 13, 0, TaskKind::EffectManager);
  EXPECT_FALSE(failed);
  Play play;  // the play world registered it with "eff01.anm"
  EXPECT_NE(play.w().state.anm.loaded(EFFECT_EXTRA_SLOT), nullptr);
  play.w().unregister_task(TaskKind::EffectManager);
  play.w().dispatch_remove();
  EXPECT_EQ(play.w().state.anm.loaded(EFFECT_EXTRA_SLOT), nullptr);
}

TEST(PlayerOptions, TheFollowersPosesAndTheLock) {
  Play play(5);  // Veska alone: option 0 of kind 1
  Player& p = play.p();
  PlayerOption& o = p.options[0];
  play.frames(40);
  EXPECT_EQ(o.option_state, 2);
  EXPECT_NEAR(o.option_pos[0], p.pos[0], 0.5f);
  EXPECT_NEAR(o.option_pos[1], p.pos[1] - 96.0f, 1.0f);
  EXPECT_EQ(o.pose, 0);
  play.frames(3, RIGHT);
  EXPECT_EQ(o.pose, 2);  // following to the right, mirrored
  EXPECT_LT(o.vm.scale[0], 0.0f);
  play.frames(60);
  EXPECT_EQ(o.pose, 0);
  EXPECT_GT(o.vm.scale[0], 0.0f);
  // A lock while shooting turns it into the attack pose toward the enemy.
  for (int i = 0; i < 30; ++i) {
    p.locked_enemy = 3;
    p.locked_draw_pos = {100, 100, 0};
    play.frames(1, SHOT);
  }
  EXPECT_EQ(o.pose, 3);
  EXPECT_LT(o.option_pos[1], 200.0f);  // closing in on the lock at y 100 + 32
  p.locked_enemy.reset();
  play.frames(1);
  EXPECT_EQ(o.pose, 0);

  // Tamsin & Oriel focused: four options circle their anchors; unfocused they leave.
  Play pair(2);
  pair.frames(5, FOCUS);
  for (const PlayerOption& x : pair.p().options) EXPECT_EQ(x.option_state, 2);
  pair.frames(1);
  for (const PlayerOption& x : pair.p().options) EXPECT_EQ(x.option_state, 3);
  pair.frames(20);
  for (const PlayerOption& x : pair.p().options) EXPECT_EQ(x.option_state, 0);
}

}  // namespace
}  // namespace velk::core::player_update_tests
