/*
 * Runs short assembled enemy scripts and checks what the laser instructions leave behind. Opcodes
 * 114 and 115 write the enemy's laser_shooter, take a free entry of the bullet manager's laser
 * pool and store its index in the enemy's handle table; later instructions name a beam by handle
 * and reach the pool entry through it. The tests therefore compare three places: shooter, handle
 * and pooled laser. Instruction times decide the frame in which a step runs, so the checks between
 * frame calls depend on the order in the script.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "eclvm_fixture.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/output/draw_list.hpp"
#include "velk/testing/anm_writer.hpp"

namespace velk::core::eclvm_laser_tests {
namespace {

using testing::Bytes;
using testing::EclAssembler;
using testing::EclFReg;
using testing::EclLaser;
using testing::EclReg;

constexpr float PI = 3.1415927f;

// Baseline laser for the tests below. Its flags carry a bit above the low byte (0x10001), so the
// cut to 8 bits shows, and lack 0x4, which one test adds to get past the cancel window. The
// warning is a parameter because it decides the starting phase and width.
EclLaser beam(std::int32_t warn = 0) {
  EclLaser l;
  l.type = 1;
  l.colour = 3;
  l.angle = 0.25f;
  l.speed = 2.0f;
  l.start = 0.0f;
  l.end = 10.0f;
  l.max_length = 300.0f;
  l.width = 16.0f;
  l.warn_frames = warn;
  l.active_frames = 60;
  l.fade_frames = 20;
  l.hit_from = 5;
  l.hit_until = 7;
  l.flags = 0x10001;
  return l;
}

TEST(EclLasers, CreationFillsTheShooterTheSlotAndTheHandle) {
  struct Row {
    const char* what;
    std::uint16_t opcode;
    std::int32_t warn;
    std::array<float, 3> player;
    float angle;
    std::uint8_t phase;
    float width;
  };
  // Opcode 115 adds the direction to the player to the given angle. From (100, 100) to (200, 100)
  // that direction is 0, which leaves 0.25; with no distance at all it counts as pi/2. A warning
  // of 0 starts in phase 1 at the full width of 16, a warning of 30 in phase 0 at width 0.
  const Row rows[] = {
      {"at angle, no warning: active at full width", 114, 0, {0.0f, 0.0f, 0.0f}, 0.25f, 1, 16.0f},
      {"at angle with a warning", 114, 30, {0.0f, 0.0f, 0.0f}, 0.25f, 0, 0.0f},
      {"aimed straight right", 115, 30, {200.0f, 100.0f, 0.0f}, 0.25f, 0, 0.0f},
      {"aimed at its own origin adds pi/2", 115, 0, {100.0f, 100.0f, 0.0f}, 0.25f + 1.5707964f, 1, 16.0f},
  };
  for (const Row& r : rows) {
    EclFixture f({EclAssembler().laser(r.opcode, 0, beam(r.warn)).end().take()});
    f.e.pos = {100.0f, 100.0f, 0.0f};
    f.m->player_pos = r.player;
    f.s.bullets->lasers[0].alive = 1;  // taken: the next slot is used
    f.run();
    const LaserShooter& s = f.e.laser_shooter;
    // The shooter keeps the angle as the script gave it, for opcode 115 too; the aimed angle shows
    // up on the pooled laser.
    EXPECT_EQ(s.angle, 0.25f) << r.what;
    EXPECT_EQ(s.pos, (std::array<float, 2>{100.0f, 100.0f})) << r.what;
    EXPECT_EQ(s.absolute, r.opcode == 114 ? 1 : 0) << r.what;
    EXPECT_EQ(s.laser_type, 1u);
    EXPECT_EQ(s.colour, 3u);
    EXPECT_EQ(s.flags, 0x10001u);
    ASSERT_EQ(f.e.lasers[0].present, 1u) << r.what;
    ASSERT_EQ(f.e.lasers[0].index, 1u) << r.what;
    const Laser& l = f.s.bullets->lasers[1];
    EXPECT_EQ(l.alive, 1);
    EXPECT_EQ(l.angle, r.angle) << r.what;
    EXPECT_EQ(l.phase, r.phase) << r.what;
    EXPECT_EQ(l.current_width, r.width) << r.what;
    EXPECT_EQ(l.origin, (std::array<float, 3>{100.0f, 100.0f, 0.0f}));
    EXPECT_EQ(l.laser_flags, 1u) << "flags cut to their low byte";
    EXPECT_EQ(l.hit_from, 5);
    EXPECT_EQ(l.hit_until, 7);
    EXPECT_EQ(l.end, 10.0f);
    EXPECT_EQ(l.max_length, 300.0f);
    EXPECT_EQ(l.timer, Timer::at(0));
  }
}

TEST(EclLasers, RefusalsClearTheHandleAndSlotsClamp) {
  // The cancel window refuses a laser without flag 0x4; the handle goes.
  EclFixture f({EclAssembler().laser(114, 0, beam()).end().take()});
  f.s.bullets->cancel_window = 5;
  // A stale handle is planted first, so reading 0 afterwards proves that the refusal cleared it
  // and not that it was never set.
  f.e.lasers[0] = {1, 9};
  f.run();
  EXPECT_EQ(f.e.lasers[0].present, 0u);
  EXPECT_EQ(f.s.bullets->lasers[0].alive, 0);
  EXPECT_EQ(f.e.laser_shooter.width, 16.0f) << "the shooter is still written";

  EclLaser keep = beam();
  keep.flags = 0x4;
  EclFixture g({EclAssembler().laser(114, 0, keep).end().take()});
  g.s.bullets->cancel_window = 5;
  g.run();
  EXPECT_EQ(g.e.lasers[0].present, 1u);

  // A full pool drops the laser and clears the handle.
  EclFixture h({EclAssembler().laser(114, 0, beam()).end().take()});
  for (Laser& l : h.s.bullets->lasers) l.alive = 1;
  h.e.lasers[0] = {1, 9};
  h.run();
  EXPECT_EQ(h.e.lasers[0].present, 0u);

  // The slot is clamped as a signed number to 0..31, so -5 gives 0 and 40 gives 31, and the
  // creation that follows must fill the handle at the clamped slot.
  for (auto [slot, want] : {std::pair{-5, 0u}, {40, 31u}, {7, 7u}}) {
    EclFixture s({EclAssembler().ins("set_laser_slot", 0, {slot}).laser(114, 0, beam()).end().take()});
    s.run();
    EXPECT_EQ(s.e.laser_slot, want) << slot;
    EXPECT_EQ(s.e.lasers[want].present, 1u) << slot;
  }
}

TEST(EclLasers, ShortInstructionsAndRegisterFields) {
  // Size 40: warn, active, fade, hit range and flags read as 0.
  Bytes full = EclAssembler().laser(114, 0, beam(30)).take();
  // Byte 6 is the low byte of the size field, behind the 4-byte time and the 2-byte opcode. 40
  // bytes are the 12-byte header plus 28 bytes of operands, which still cover width but end before
  // the warning; that is why beam(30) starts in phase 1.
  full[6] = 40;
  // The bytes must really go as well, because the next instruction is looked for 40 bytes on,
  // where the end is appended.
  full.resize(40);
  Bytes end = EclAssembler().end().take();
  full.insert(full.end(), end.begin(), end.end());
  EclFixture f({full});
  f.run();
  const Laser& l = f.s.bullets->lasers[0];
  EXPECT_EQ(l.alive, 1);
  EXPECT_EQ(l.phase, 1);
  EXPECT_EQ(l.warn_frames, 0);
  EXPECT_EQ(l.active_frames, 0);
  EXPECT_EQ(l.width, 16.0f);

  EclLaser r = beam();
  // Integer registers 10000 and 10001 read vars[0] and vars[1]; float register 10016 reads the
  // bits of vars[8]. The type must stay 1 although the colour next to it comes from a register.
  r.colour = EclReg{10000};
  r.width = EclFReg{10016.0f};
  r.warn_frames = EclReg{10001};
  EclFixture g({EclAssembler().laser(114, 0, r).end().take()});
  g.c.vars[0] = 5;
  g.c.vars[1] = 12;
  g.c.vars[8] = std::bit_cast<std::uint32_t>(40.0f);
  g.run();
  EXPECT_EQ(g.e.laser_shooter.colour, 5u);
  EXPECT_EQ(g.e.laser_shooter.width, 40.0f);
  EXPECT_EQ(g.s.bullets->lasers[0].warn_frames, 12);
  EXPECT_EQ(g.e.laser_shooter.laser_type, 1u);
}

TEST(EclLasers, HandleInstructions) {
  EclFixture f({EclAssembler()
                    .laser(114, 0, beam(30))
                    .ins("laser_rotate", 1, {0, 4.0f * PI + 0.5f})
                    .ins("laser_follow", 2, {0, 1.0f, 2.0f, 3.0f})
                    .ins("laser_set_max_length", 3, {0, 50.0f})
                    .ins("laser_set_extent", 3, {0, 4.0f, 44.0f})
                    .ins("laser_hide_source", 3, {0, 0x301})
                    .ins("laser_alive_to_var", 4, {0})
                    .ins("laser_end", 5, {0})
                    .ins("laser_set_angle", 6, {0, 9.0f})
                    .ins("laser_aim", 7, {1, 1.0f})  // handle 1 names nothing
                    .ins("laser_alive_to_var", 7, {EclReg{10002}})
                    .ins("forget_lasers", 8)
                    .ins("laser_set_angle", 9, {0, 1.0f})
                    .end()
                    .take()});
  f.e.pos = {100.0f, 100.0f, 0.0f};
  // Bound to the pool entry itself, so the laser can still be checked once the enemy has forgotten
  // its handle.
  Laser& l = f.s.bullets->lasers[0];
  f.frames(2);
  // 0.25 + 4 pi + 0.5 wraps back to 0.75. Only the rotation is seen to wrap: laser_set_angle later
  // stores 9.0 as it is.
  EXPECT_LE(std::fabs(l.angle), PI) << l.angle;
  EXPECT_NEAR(l.angle, 0.75f, 1e-5f);
  f.frames(1);
  EXPECT_EQ(l.origin, (std::array<float, 3>{101.0f, 102.0f, 3.0f}));
  f.frames(2);
  EXPECT_EQ(l.max_length, 50.0f);
  EXPECT_EQ(l.start, 4.0f);
  EXPECT_EQ(l.end, 44.0f);
  // 0x301 is cut to its low byte, 1.
  EXPECT_EQ(l.hide_source, 1);
  EXPECT_EQ(f.var_i(18), 1);
  f.frames(1);
  EXPECT_EQ(l.phase, 2);
  f.frames(1);
  EXPECT_EQ(l.angle, 9.0f);
  // Points register 10002 at the empty handle 1 before the frame at time 7 reads it; handle 0
  // would still name the live laser.
  f.c.vars[2] = 1;
  f.frames(1);
  EXPECT_EQ(f.var_i(18), 0) << "an empty handle reads 0";
  f.frames(2);
  EXPECT_EQ(f.e.lasers[0].present, 0u);
  EXPECT_EQ(l.angle, 9.0f) << "a forgotten laser is out of reach";
  EXPECT_EQ(l.alive, 1) << "and goes on";

  // A laser that died, and handles past 31, leave everything alone.
  EclFixture g({EclAssembler()
                    .ins("laser_set_angle", 0, {0, 2.0f})
                    .ins("laser_set_angle", 0, {-1, 2.0f})
                    .ins("laser_aim", 0, {2, 0.0f})
                    .end()
                    .take()});
  // Handle 0 names pool entry 3, which is not alive, and -1 lies outside the table, so entry 3
  // keeps angle 0. Handle 2 names a live laser at (10, 10) with the player straight below at (10,
  // 20), which gives pi/2.
  g.e.lasers[0] = {1, 3};
  g.e.lasers[2] = {1, 4};
  g.s.bullets->lasers[4].alive = 1;
  g.s.bullets->lasers[4].origin = {10.0f, 10.0f, 0.0f};
  g.m->player_pos = {10.0f, 20.0f, 0.0f};
  g.run();
  EXPECT_EQ(g.s.bullets->lasers[3].angle, 0.0f);
  EXPECT_EQ(g.s.bullets->lasers[4].angle, 1.5707964f);
}

// With the bullet sheet loaded: the beam runs script type + 10 and is shifted
// by the colour; the source shows sprite 146 + the colour's step.
TEST(EclLasers, BeamAndSourceSprites) {
  testing::AnmEntrySpec sheet = testing::sample_anm_entry();
  sheet.sprites.clear();
  // 160 sprites make index 147 exist, and twelve scripts make script 11 exist; script i simply
  // shows sprite i, so the sprite number tells which script ran.
  for (std::uint32_t i = 0; i < 160; ++i) sheet.sprites.push_back({i, 0.0f, 0.0f, 4.0f, 4.0f + static_cast<float>(i)});
  sheet.scripts.clear();
  for (std::int32_t i = 0; i < 12; ++i) sheet.scripts.push_back({i, testing::AnmAssembler().op(3, 0, {i}).end().take()});
  EclLaser l = beam();  // type 1, colour 3
  EclFixture f({EclAssembler().laser(114, 0, l).end().take()});
  output::DrawList dl;
  ASSERT_TRUE(f.s.anm.load_bytes(dl, nullptr, BULLET_SPRITE_SLOT, "sheet.anm", testing::write_anm({sheet})));
  f.run();
  const Laser& got = f.s.bullets->lasers[0];
  EXPECT_EQ(got.beam_vm.sprite, 14u) << "script 11 shows sprite 11, shifted by 3";
  EXPECT_EQ(got.source_vm.sprite, 147u);
  EXPECT_EQ(got.source_vm.flags, 23u);
  EXPECT_EQ(got.source_vm.scale, (std::array<float, 2>{1.0f, 1.0f}));
}

TEST(EclLasers, NoBulletManagerEndsTheProgram) {
  EclFixture f({EclAssembler().laser(114, 0, beam()).end().take()});
  f.s.bullets.reset();
  EXPECT_DEATH(f.run(), "no bullet manager in this Sys");
  EclFixture g({EclAssembler().ins("laser_end", 0, {0}).end().take()});
  g.s.bullets.reset();
  // This script creates no laser, so a filled handle is planted to make laser_end go looking for
  // one.
  g.e.lasers[0] = {1, 0};
  EXPECT_DEATH(g.run(), "no bullet manager in this Sys");
}

}  // namespace
}  // namespace velk::core::eclvm_laser_tests
