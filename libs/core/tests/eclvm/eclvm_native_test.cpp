/*
 * Calls the numbered native routines through the native_once instruction and checks their effect
 * on the enemy, its chain, the bullets, the player and the stage. The routines take most of their
 * input from the enemy's variable words, which the tests fill before running, and several write
 * results back to the same words. Enemies are linked by pool index; the running enemy is index 0,
 * but its live record is f.e and not the pool entry. Parts of the world such as the stage are
 * created or removed per test, since some routines need them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "eclvm_fixture.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/overlays/spell_banner.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::core {
namespace {

using testing::EclAssembler;

testing::Bytes native(std::int32_t id, std::int32_t arg = 0) {
  return EclAssembler().ins("native_once", 0, {id, arg}).end().take();
}

// Variable words hold raw bits, so a float register has to be loaded by bit pattern; plain
// conversion would store the integer 90 for 90.0f.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Places a flying bullet straight into pool entry i without going through a shooter. Only state,
// position and flags are set, so a test that needs an angle or speed sets it on the returned
// reference, which is usable only as long as the fixture's bullet manager exists.
Bullet& live_bullet(EclFixture& f, std::size_t i, std::array<float, 3> pos, std::uint32_t flags) {
  Bullet& b = f.s.bullets->bullets[i];
  b.state = static_cast<std::uint16_t>(BulletState::Flying);
  b.pos = pos;
  b.flags = flags;
  return b;
}

TEST(EclNative, AsciiPairAurasNameAndCaptures) {
  EclFixture f({native(0)});
  f.c.vars[0] = 200;
  f.c.vars[8] = bits(90.0f);
  f.run();
  EXPECT_EQ(f.s.ascii_layer.circle_alpha, 200);
  EXPECT_EQ(f.s.ascii_layer.circle_size, 90.0f);

  for (auto [id, kind] : {std::pair{3, 56}, {6, 58}, {20, 65}}) {
    EclFixture a({native(id)});
    a.s.stage.emplace();
    a.e.pos = {50.0f, 60.0f, 0.0f};
    a.run();
    EXPECT_EQ(a.s.stage->ring_active, 1) << id;
    const auto fx = a.svc.named("effect");
    ASSERT_EQ(fx.size(), 2u) << id;
    // rfind with position 0 is a prefix test: effect id, kind and position must match, whatever
    // follows them in the logged call.
    EXPECT_EQ(fx[0].rfind("effect 649 " + std::to_string(kind) + " 50 60", 0), 0u) << fx[0];
    EXPECT_EQ(fx[1].rfind("effect 650 " + std::to_string(kind) + " 50 60", 0), 0u) << fx[1];
  }

  EclFixture n({EclAssembler().ins("native_once", 0, {22, 0}).ins("native_once", 0, {24, 0}).end().take()});
  n.s.player->spell_captures = 4;
  n.run();
  ASSERT_EQ(n.s.banner_requests.size(), 1u);
  const auto* got = n.s.banner_requests[0].get<BannerRequest::SpellName>();
  ASSERT_NE(got, nullptr);
  const auto& name = *got;
  const std::string_view want = formats::port_choices::RESURRECTION_CARD_NAME;
  EXPECT_EQ(std::string(name.name.begin(), name.name.end()), want);
  EXPECT_EQ(name.number, 5);
  EXPECT_EQ(name.portrait, -1);
  EXPECT_EQ(name.no_history, 1);
  EXPECT_EQ(n.var_i(0), 4);
}

// The running enemy (pool index 0) sits in its parent's chain 1 -> 2 -> 0 -> 3;
// 2 and 3 share its group key, 1 does not.
TEST(EclNative, RingFormationNumbersTheGroupAndClosesOnItsPlace) {
  EclFixture f({native(8)});
  for (std::uint16_t i : {1, 2, 3}) f.m->at(i).flags |= enemy_flag::ALIVE;
  f.e.parent = 1;
  f.m->at(1).next = 2;
  f.m->at(2).next = 0;
  f.e.next = 3;
  f.c.vars[18] = 7;
  f.m->at(2).ecl.vars[18] = 7;
  f.m->at(3).ecl.vars[18] = 7;
  f.c.vars[7] = 4;
  f.m->at(2).ecl.vars[7] = 5;  // the leader stepped this frame already
  f.m->at(2).orbit_angle = 0.5f;
  f.run();
  EXPECT_EQ(f.m->at(2).ecl.vars[17], 0u);
  EXPECT_EQ(f.c.vars[17], 1u);
  EXPECT_EQ(f.m->at(3).ecl.vars[17], 2u);
  EXPECT_EQ(f.c.vars[6], 3u);
  EXPECT_EQ(f.c.vars[5], 0u) << "the first count is no change";
  EXPECT_EQ(f.c.vars[7], 5u);
  // The running enemy is number 1 of 3, so its place is a third of a turn past the leader's angle:
  // 2.0944 + 0.5 = 2.5944. One step covers 2 percent of the way from 0, about 0.0519.
  const float target = 1.0f * 6.2831855f / 3.0f + 0.5f;
  EXPECT_FLOAT_EQ(f.e.orbit_angle, target * 0.02f);

  // One member leaves: the count changes and the change is flagged.
  EclFixture g({native(8)});
  g.m->at(1).flags |= enemy_flag::ALIVE;
  g.e.parent = 1;
  g.m->at(1).next = 0;
  // Here the parent shares the key and is counted too, which makes two members against the
  // remembered three.
  g.m->at(1).ecl.vars[18] = 7;
  g.c.vars[18] = 7;
  g.c.vars[6] = 3;
  g.run();
  EXPECT_EQ(g.c.vars[6], 2u);
  EXPECT_EQ(g.c.vars[5], 1u);
  // Without a parent nothing happens.
  EclFixture h({native(8)});
  h.run();
  EXPECT_EQ(h.c.vars[7], 0u);
}

TEST(EclNative, BeamsHitEveryFrameAndGrazeOnTwelfthFrames) {
  struct Row {
    std::int32_t id;
    std::array<float, 3> player;
    std::int32_t clock;
    bool hit;
  };
  // With origin (100, 100) routines 9 and 25 use the horizontal line y = 100. Player y 150 is 50
  // away, inside 80; y 190 is 90 away, outside 80 but inside 288 / 2 = 144. For routine 11 the
  // player at y 130 is 30 from that line but 130 from the one through y = 0, so the miss shows
  // which start it uses.
  const Row rows[] = {
      {9, {300.0f, 150.0f, 0.0f}, 5, true},    // within 160 / 2 of the line
      {9, {300.0f, 190.0f, 0.0f}, 5, false},   // beyond it
      {25, {300.0f, 190.0f, 0.0f}, 5, true},   // the 288-wide beam reaches
      {11, {300.0f, 130.0f, 0.0f}, 5, false},  // from pos (0, 0), not the drawn position
      {9, {90.0f, 100.0f, 0.0f}, 5, false},    // behind its start
  };
  for (const Row& r : rows) {
    EclFixture f({native(r.id)});
    f.e.origin = {100.0f, 100.0f, 0.0f};
    f.e.clock = Timer::at(r.clock);
    f.s.player->pos = r.player;
    // Compared as a difference, so the fixture's starting count does not matter.
    const std::int32_t misses = f.s.player->miss_count;
    f.run();
    EXPECT_EQ(f.s.player->miss_count - misses, r.hit ? 1 : 0) << r.id << " " << r.player[1];
    EXPECT_EQ(f.s.player->hit_this_frame, 0);
  }
  EclFixture n({native(9)});
  n.s.player.reset();
  EXPECT_DEATH(n.run(), "no player in this Sys");
  EclFixture b({native(11)});
  b.s.bullets.reset();
  EXPECT_DEATH(b.run(), "no bullet manager in this Sys");
}

TEST(EclNative, ToggleBulletsCyclesTheirStates) {
  EclFixture f({EclAssembler()
                    .ins("native_once", 0, {12, 0})
                    .ins("native_once", 1, {12, 0})
                    .ins("native_once", 2, {14, 0})
                    .ins("native_once", 3, {14, 0})
                    .ins("native_once", 4, {14, 0})
                    .end()
                    .take()});
  f.s.stage.emplace();
  f.s.stage->card_sprites.resize(1);
  f.m->at(1).flags |= enemy_flag::ALIVE;
  f.e.next = 1;
  // Flags 0x3 share bit 0 with the mask in vars[0]; the 0x4 of the second bullet does not, so that
  // one must stay untouched.
  Bullet& b = live_bullet(f, 0, {10.0f, 10.0f, 0.0f}, 0x3);
  b.angle = 0.0f;
  b.speed = 2.0f;
  Bullet& other = live_bullet(f, 1, {10.0f, 10.0f, 0.0f}, 0x4);
  f.c.vars[0] = 0x1;                // bullets sharing bit 0
  f.c.vars[8] = bits(1.5707964f);  // routine 12's heading
  f.c.vars[9] = bits(3.0f);        // and speed
  // Each run call reaches the next instruction time, so the five routine calls are checked one by
  // one. The bullet's toggle state goes 1, 0 under routine 12 and then 2, 1, 0 under routine 14.
  f.run();
  EXPECT_EQ(b.toggle_state, 1) << "state 0 under routine 12 shows it";
  EXPECT_EQ(b.velocity[0], 2.0f);
  EXPECT_EQ(b.no_collide, 0);
  EXPECT_EQ(other.toggle_state, 0) << "no shared flag bit";
  EXPECT_NE(f.e.flags2 & enemy_flag2::FROZEN, 0u) << "10001 = 0 freezes the chain";
  EXPECT_NE(f.m->at(1).flags2 & enemy_flag2::FROZEN, 0u);
  EXPECT_EQ(f.s.stage->card_sprites[0].pending_interrupt, 2);
  f.run();
  EXPECT_EQ(b.toggle_state, 0);
  EXPECT_EQ(b.no_collide, 1);
  EXPECT_EQ(b.sprites[0].flags & 0x30u, 0x10u);
  EXPECT_NEAR(b.velocity[0], 0.0f, 1e-6f);
  EXPECT_EQ(b.velocity[1], 3.0f);
  f.run();
  EXPECT_EQ(b.toggle_state, 2) << "routine 14 fades a shown bullet in";
  EXPECT_EQ(b.sprites[0].color >> 24, 0u);
  EXPECT_EQ(b.sprites[0].interp_ends[anm_interp::ALPHA], AnmTimer::at(15));
  f.run();
  EXPECT_EQ(b.toggle_state, 1);
  EXPECT_EQ(b.no_collide, 0);
  // The fade-in left alpha at 0 and no sprite animation runs here, so full alpha is put back to
  // make the final hiding visible.
  b.sprites[0].color = 0xFFFFFFFFu;
  f.run();
  EXPECT_EQ(b.toggle_state, 0);
  EXPECT_EQ(b.sprites[0].color >> 24, 0u) << "routine 14 hides by alpha";
  EXPECT_EQ(b.velocity[0], 3.0f) << "along its own angle at 10017's speed";
}

TEST(EclNative, TaggedBulletsTagTheChainAndBecomeEnemies) {
  EclFixture f({native(16)});
  f.m->at(1).flags |= enemy_flag::ALIVE;
  f.m->at(2).flags |= enemy_flag::ALIVE;
  f.e.next = 1;
  f.m->at(1).next = 2;
  // The tagged bullet at (10, 10) is about 42 units from this enemy and 190 from the next, so only
  // the first is marked and gets the runner's vars[7].
  f.m->at(1).pos = {40.0f, 40.0f, 0.0f};
  f.m->at(2).pos = {200.0f, 40.0f, 0.0f};
  f.c.vars[7] = 9;
  live_bullet(f, 0, {10.0f, 10.0f, 0.0f}, 0x100000);
  live_bullet(f, 1, {40.0f, 40.0f, 0.0f}, 0x1);  // untagged
  f.run();
  EXPECT_EQ(f.m->at(1).ecl.vars[18], 60u);
  EXPECT_EQ(f.m->at(1).ecl.vars[7], 9u);
  EXPECT_EQ(f.m->at(2).ecl.vars[18], 0u) << "too far";

  // Sub 1 is what the new enemies run: it writes its heading to 10017.
  EclFixture g({native(27), EclAssembler().ins("set_f", 0, {testing::EclFReg{10017.0f}, testing::EclFReg{10016.0f}}).end().take()});
  g.m->at(0).flags |= enemy_flag::ALIVE;  // the running enemy's placeholder
  g.c.vars[18] = 1;
  // Bit 0 rides along with the tag to show that only the tag is cleared, and z = 5 to show that
  // the new enemy starts at z = 0.
  Bullet& t = live_bullet(g, 3, {30.0f, 70.0f, 5.0f}, 0x100001);
  t.angle = 0.75f;
  g.run();
  EXPECT_EQ(t.flags, 0x1u) << "the tag bit goes";
  const Enemy& c = g.m->at(1);  // entry 0 holds the running enemy
  ASSERT_TRUE(c.alive());
  EXPECT_EQ(c.pos, (std::array<float, 3>{30.0f, 70.0f, 0.0f}));
  EXPECT_EQ(c.life, 800);
  EXPECT_EQ(c.max_life, 800);
  EXPECT_EQ(c.drop_item, -2);
  EXPECT_EQ(c.score, 10);
  // The bullet's angle reaches vars[8] of the new enemy, and its sub copies register 10016 to
  // 10017, which is vars[9]. The value can be there only if the sub ran inside this same call.
  EXPECT_EQ(std::bit_cast<float>(c.ecl.vars[9]), 0.75f) << "its first step ran at once";

  EclFixture p({native(27)});
  // With every entry alive there is no room for a new enemy; the routine must report that through
  // pool_full.
  for (auto& slot : p.m->enemies) slot->flags |= enemy_flag::ALIVE;
  live_bullet(p, 0, {1.0f, 1.0f, 0.0f}, 0x100000);
  p.run();
  EXPECT_EQ(p.m->pool_full, 1);
}

}  // namespace
}  // namespace velk::core
