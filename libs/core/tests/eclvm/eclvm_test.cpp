/*
 * Exercises the enemy script interpreter from the frame loop outwards: clock and waits, registers,
 * arithmetic, jumps and calls, interpolation slots, motion, then the instructions that spawn,
 * drop, declare spell cards and shoot. Most tests assemble one or two subs, set up the enemy or
 * the world, run some frames and read back variables, enemy fields or logged service calls. A
 * frame runs what is due at the current time and then advances the clock by the game speed.
 * Scripts are writable data: some instructions store into their own operands, so byte offsets in
 * the tests follow from instruction sizes, a 12-byte header plus 4 bytes per operand word.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "eclvm_fixture.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/overlays/dialogue.hpp"

namespace velk::core {
namespace {

using testing::Bytes;
using testing::EclAssembler;
using testing::EclFReg;
using testing::EclReg;

constexpr float PI = 3.1415927f;

// ---- frame ------------------------------------------------------------------

TEST(EclFrame, RankFilterNeedsEveryBitOfDifficultyAndRankBits) {
  struct Row {
    std::int32_t difficulty;
    std::uint8_t rank_bits;
    std::uint8_t mask;
    bool runs;
  };
  // The mask must hold the difficulty's bit and all rank bits together: difficulty 2 with rank
  // bits 0x20 needs 0x24, so 0x04 is not enough. Difficulties above 3 use bit 3, which is why 4
  // fails against 0x07 but passes 0x0F, as 7 does.
  const Row rows[] = {
      {0, 0, 0x01, true},  {1, 0, 0x01, false}, {2, 0, 0x04, true},  {2, 0x20, 0x04, false},
      {2, 0x20, 0x24, true}, {4, 0, 0x07, false}, {4, 0, 0x0F, true},  {7, 0, 0x0F, true},
      {3, 0x40, 0xFF, true},
  };
  for (const Row& r : rows) {
    EclFixture f({EclAssembler().ins("set_i", 0, {EclReg{10000}, 7}, r.mask).end().take()}, r.difficulty);
    f.e.rank_bits = r.rank_bits;
    f.run();
    EXPECT_EQ(f.var_i(0), r.runs ? 7 : 0) << r.difficulty << " " << int(r.rank_bits) << " " << int(r.mask);
  }
}

// A wait of 3 started in frame 11 covers frames 11 to 13 with the clock standing at 10. Frame 14
// goes on with the other instruction due at 10, and only frame 15 reaches time 11.
TEST(EclFrame, AWaitHoldsTheClockAndLaterInstructionsRunLater) {
  EclFixture f({EclAssembler()
                    .ins("wait", 10, {3})
                    .ins("inc_i", 10, {EclReg{10000}})
                    .ins("inc_i", 11, {EclReg{10001}})
                    .end()
                    .take()});
  f.frames(11);  // frame 11 runs the wait at time 10
  EXPECT_EQ(f.c.time.current, 10);
  EXPECT_EQ(f.var_i(0), 0);
  f.frames(2);
  EXPECT_EQ(f.var_i(0), 0);
  f.frames(1);
  EXPECT_EQ(f.var_i(0), 1);
  EXPECT_EQ(f.var_i(1), 0);
  f.frames(1);
  EXPECT_EQ(f.var_i(1), 1);
}

// At speed 0.5 the clock stands at 0, 0.5, 1 and 1.5 during the first four frames and at 2 after
// them, so the instruction due at 2 runs in the fifth.
TEST(EclFrame, HalfGameSpeedAdvancesTheClockEverySecondFrame) {
  EclFixture f({EclAssembler().ins("inc_i", 2, {EclReg{10000}}).end().take()});
  f.s.anm.speed = 0.5f;
  f.frames(4);
  EXPECT_EQ(f.var_i(0), 0);
  EXPECT_EQ(f.c.time.current, 2);
  f.frames(1);
  EXPECT_EQ(f.var_i(0), 1);
}

// Instructions the loop must pass over or stop at without harm.
TEST(EclFrame, MalformedInstructionsNeverCrashOrHang) {
  // Writes a header by hand with the size exactly as given, whatever operands follow, so that a
  // row can claim a wrong size. The 0xFF mask lets the instruction run at any difficulty, and the
  // last field marks no operand as a register.
  auto raw = [](std::uint16_t opcode, std::uint16_t size, std::vector<std::uint32_t> args = {}) {
    testing::ByteWriter w;
    w.i32(0).u16(opcode).u16(size).u8(0).u8(0xFF).u16(0);
    for (std::uint32_t a : args) w.u32(a);
    return w.take();
  };
  auto cat = [](std::vector<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // A sound instruction that marks how far the loop got: var0 is 1 if it was reached and 0 if it
  // was not.
  const Bytes inc = EclAssembler().ins("inc_i", 0, {EclReg{10000}}).take();
  struct Row {
    const char* what;
    Bytes sub;
    std::int32_t var0;
  };
  // Size 0 must step over the 12-byte header or the loop would stand still. 0x8000 is read as
  // unsigned, 32768 bytes ahead, so the increment behind it is never reached; read as signed it
  // would step backwards. A jump to itself at the same time has to give up the frame instead of
  // spinning.
  const Row rows[] = {
      {"size 0 counts as 12", cat({raw(0, 0), inc}), 1},
      {"size 0x8000 is a forward step", cat({raw(0, 0x8000), inc}), 0},
      {"opcode 185 skipped", cat({raw(185, 12), inc}), 1},
      {"opcode 0xFFFE skipped", cat({raw(0xFFFE, 12), inc}), 1},
      {"same-time self jump", cat({inc, EclAssembler().ins("jump", 0, {0, 0}).take()}), 1},
      {"patch beyond the instruction", cat({raw(6, 12), inc}), 1},
      {"cut at the end", cat({inc, Bytes{0, 0, 0, 0, 10, 0}}), 1},
      {"operands past the end", cat({inc, raw(6, 20)}), 1},
      {"interrupt to a sub outside the table", cat({EclAssembler().ins("set_interrupt", 0, {99, 3}).take(),
                                                    EclAssembler().ins("interrupt", 0, {3}).take(), inc}),
       1},
  };
  for (const Row& r : rows) {
    EclFixture f({r.sub});
    // Three frames and a clock of 3 show that each frame came to its end, while var0 shows that
    // the increment did not run again.
    f.frames(3);
    EXPECT_EQ(f.var_i(0), r.var0) << r.what;
    EXPECT_EQ(f.c.time.current, 3) << r.what;
  }
}

TEST(EclFrame, InterruptsSkipTheInstructionAtIpAndPushUnlessFlagged) {
  for (bool no_stack : {false, true}) {
    // Interrupt 4 arrives while sub 0 waits and runs sub 1. With a call stack the return drops the
    // increment of 10002 along with the sub's variables; without one there is nothing to return
    // to, so sub_id stays 1 and the increment stays visible.
    EclFixture f({EclAssembler()
                      .ins("wait", 0, {5})
                      .ins("inc_i", 0, {EclReg{10000}})
                      .ins("inc_i", 0, {EclReg{10001}})
                      .end()
                      .take(),
                  EclAssembler().ins("inc_i", 0, {EclReg{10002}}).ins("return", 0).end().take()});
    if (no_stack) f.e.flags |= enemy_flag::NO_CALL_STACK;
    f.e.interrupt_subs[4] = 1;
    f.run();
    f.e.pending_interrupt = 4;
    f.run();
    EXPECT_EQ(f.c.sub_id, no_stack ? 1 : 0);
    EXPECT_EQ(f.var_i(2), no_stack ? 1 : 0) << "vars are restored by the return";
    EXPECT_EQ(f.c.depth, 0);
    // The return brings back the wait and resumes behind the instruction
    // that stood at ip; without a stack the script stays in the sub.
    f.frames(3);
    EXPECT_EQ(f.var_i(1), 0) << no_stack;
    f.frames(2);
    // The increment of 10000 stood at ip when the interrupt came and is lost; the one behind it
    // still runs once the restored wait is over.
    EXPECT_EQ(f.var_i(0), 0) << no_stack;
    EXPECT_EQ(f.var_i(1), no_stack ? 0 : 1) << no_stack;
  }
}

TEST(EclFrame, AnInterruptAbove31RunsSubZeroAndLifeZeroSkipsSlots) {
  EclFixture f({EclAssembler().ins("inc_i", 0, {EclReg{10003}}).end().take(),
                EclAssembler().ins("interpolate", 0, {EclFReg{10016}, 10, 0, 0, 0.0f, 100.0f, 0.0f, 0.0f}).end().take()});
  f.start(1);
  // At life 0 the slot is started but not advanced. A living enemy would already read 10 here, the
  // first tenth of the way to 100.
  f.e.life = 0;
  f.run();
  EXPECT_EQ(f.c.slots[0].active, 1);
  EXPECT_EQ(f.var_f(8), 0.0f);
  f.e.life = 1;
  // 40 lies above the last interrupt slot, 31, and falls to sub 0, whose increment of 10003 shows
  // in vars[3].
  f.e.pending_interrupt = 40;
  f.run();
  EXPECT_EQ(f.c.sub_id, 0);
  EXPECT_EQ(f.var_i(3), 1);
}

// ---- registers and stores ---------------------------------------------------

TEST(EclRegisters, ReadsWritesAndTheirQuirks) {
  EclFixture f({EclAssembler().end().take()});
  f.e.pos = {10.0f, 20.0f, 0.0f};
  f.e.origin = {1.0f, 2.0f, 0.0f};
  // Set by hand to the sum of pos and origin, with the player on the same spot, so the direction
  // register 10048 has no distance to work with and reads pi/2.
  f.e.draw_pos = {11.0f, 22.0f, 0.0f};
  f.m->player_pos = {11.0f, 22.0f, 0.0f};
  EclVm vm{*f.m, f.s.anm, f.e, f.s, f.svc, 0, 0};
  // Register 10042 is not symmetric: reading gives the drawn x of 11, while writing stores into
  // pos. A script that writes back what it read would therefore shift the enemy by its origin.
  EXPECT_EQ(vm.read_float(f.c, 10042), 11.0f);
  EXPECT_TRUE(vm.write_float(f.c, 10042, 50.0f));
  EXPECT_EQ(f.e.pos[0], 50.0f);
  EXPECT_EQ(vm.read_float(f.c, 10048), 1.5707964f);
  // A number that names no readable register comes back as its own value, which lets the same path
  // serve literals.
  EXPECT_EQ(vm.read_int(f.c, 10079), 10079);
  EXPECT_EQ(vm.read_float(f.c, 10098), 10098.0f);
  EXPECT_EQ(vm.read_int(f.c, 12345), 12345);
  EXPECT_EQ(vm.read_float(f.c, 10096), 0.0f);
  EXPECT_FALSE(vm.write_int(f.c, 10016, 1)) << "an integer store to a float register";
  EXPECT_FALSE(vm.write_float(f.c, 10048, 1.0f)) << "read-only";
  f.c.vars[8] = std::bit_cast<std::uint32_t>(-3.9f);
  // Reading a float register as an integer drops the fraction towards zero: -3.9 gives -3, not -4.
  EXPECT_EQ(vm.read_int(f.c, 10016), -3);
  // Random registers draw at every read: two draws each.
  const std::uint32_t before = f.s.rng.draws;
  vm.read_int(f.c, 10032);
  vm.read_float(f.c, 10033);
  vm.read_float(f.c, 10082);
  EXPECT_EQ(f.s.rng.draws - before, 6u);
  EXPECT_EQ(vm.read_int(f.c, 10041), f.s.rank.value);
}

TEST(EclRegisters, StoresToNoRegisterOfTheirTypePatchTheLiteral) {
  EclFixture f({EclAssembler()
                    .ins("set_i", 0, {555, 5})                          // literal destination
                    .ins("add_f", 0, {EclFReg{10000.0f}, 4.0f})         // an integer register as a float
                    .ins("set_i", 0, {EclReg{10016}, 9})                // a float register as an integer
                    .end()
                    .take()});
  f.run();
  // Each of the three instructions takes 20 bytes, so their first operands lie at 12, 32 and 52. A
  // destination that is no register of the stored type is overwritten in the script itself: 555
  // becomes 5, and 10000.0f, taken as a plain number, becomes 10004. The variables stay 0.
  EXPECT_EQ(f.word(0, 12), 5u);
  EXPECT_EQ(std::bit_cast<float>(f.word(0, 20 + 12)), 10004.0f);
  EXPECT_EQ(f.word(0, 40 + 12), 9u);
  EXPECT_EQ(f.var_i(0), 0);
  EXPECT_EQ(f.var_f(8), 0.0f);
}

TEST(EclRegisters, AWorldCopyNeverSeesThePatchesOfTheOriginal) {
  EclFixture f({EclAssembler().ins("set_i", 0, {555, 5}).end().take()});
  // Copying the manager shares the script file between both. The first patch must then give the
  // running manager its own bytes, or a saved world would change behind its back.
  const EnemyManager saved = *f.m;
  const auto* shared = saved.script.file.get();
  f.run();
  EXPECT_EQ(f.word(0, 12), 5u);
  EXPECT_EQ(saved.script.file.get(), shared);
  const std::size_t at = static_cast<std::size_t>(*saved.script.sub_offset(0)) + 12;
  // The low byte of the operand still belongs to 555, so the copy kept the unpatched value.
  EXPECT_EQ(saved.script.bytes()[at], 555 & 0xFF);
  // Alone, the handle writes in place.
  EclFixture g({EclAssembler().ins("set_i", 0, {555, 5}).end().take()});
  const auto* own = g.m->script.file.get();
  g.run();
  EXPECT_EQ(g.m->script.file.get(), own);
}

// ---- variables --------------------------------------------------------------

TEST(EclVariables, ArithmeticTable) {
  constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
  struct IntRow {
    const char* op;
    std::int32_t a, b, want;
  };
  // Results wrap at 32 bits: 65536 * 65536 is 2^32 and gives 0. Division truncates, so -7 modulo 3
  // is -1. Division by zero, its remainder and MIN / -1 are defined as 0; done plainly in C++ they
  // would be undefined behaviour, so the guards must stay.
  const IntRow ints[] = {
      {"add3_i", 2147483647, 1, MIN}, {"divide3_i", 45, 7, 6}, {"modulo3_i", 45, 7, 3}, {"modulo3_i", -7, 3, -1},
      {"divide3_i", 5, 0, 0},        {"modulo3_i", 5, 0, 0}, {"divide3_i", MIN, -1, 0}, {"multiply3_i", 65536, 65536, 0},
      {"subtract3_i", MIN, 1, 2147483647},
  };
  for (const IntRow& r : ints) {
    EclFixture f({EclAssembler().ins(r.op, 0, {EclReg{10000}, r.a, r.b}).end().take()});
    f.run();
    EXPECT_EQ(f.var_i(0), r.want) << r.op << " " << r.a << " " << r.b;
  }
  struct FloatRow {
    const char* op;
    std::vector<testing::EclValue> args;
    float want;
  };
  // The remainder keeps the sign of the dividend. angle_to runs from the first point to the
  // second: the offset (-3, 2) gives 2.5536, and equal points give 0, unlike the pi/2 of register
  // 10048. In mix_f the fraction weighs the first value: 10 * 0.25 + 2 * 0.75 = 4.
  const FloatRow floats[] = {
      {"modulo3_f", {EclFReg{10016}, -10.5f, 4.0f}, -2.5f},
      {"angle_to", {EclFReg{10016}, 5.0f, 1.0f, 2.0f, 3.0f}, 2.5535901f},
      {"angle_to", {EclFReg{10016}, 5.0f, 1.0f, 5.0f, 1.0f}, 0.0f},
      {"mix_f", {EclFReg{10016}, 10.0f, 2.0f, 0.25f}, 4.0f},
      {"distance", {EclFReg{10016}, 0.0f, 0.0f, 3.0f, 4.0f}, 5.0f},
  };
  for (const FloatRow& r : floats) {
    EclFixture f({EclAssembler().ins(r.op, 0, r.args).end().take()});
    f.run();
    EXPECT_FLOAT_EQ(f.var_f(8), r.want) << r.op;
  }
  // 100 loses 16 turns and ends at -0.531. 1000 loses 18 turns and stops at about 886.9, so the
  // number of turns taken off is limited and a large angle stays out of range. PI itself is inside
  // the range and is kept.
  for (auto [in, want] : {std::pair{100.0f, -0.530974f}, {1000.0f, 886.9023f}, {PI, PI}}) {
    EclFixture f({EclAssembler().ins("normalize_angle", 0, {EclFReg{10016}}).end().take()});
    f.c.vars[8] = std::bit_cast<std::uint32_t>(in);
    f.run();
    EXPECT_NEAR(f.var_f(8), want, 1e-4f) << in;
  }
  // The operands are angle, then radius: 3 * cos 0.5 = 2.6327 goes to the first destination and 3
  // * sin 0.5 = 1.4383 to the second.
  EclFixture p({EclAssembler().ins("polar", 0, {EclFReg{10016}, EclFReg{10017}, 0.5f, 3.0f}).end().take()});
  p.run();
  EXPECT_FLOAT_EQ(p.var_f(8), 2.632748f);
  EXPECT_FLOAT_EQ(p.var_f(9), 1.438277f);
}

TEST(EclVariables, RandomSignsDrawOnceAndCompoundOpsReadTheStoredPosition) {
  EclFixture f({EclAssembler()
                    .ins("random_sign_i", 0, {EclReg{10000}, 9})
                    .ins("add_f", 0, {EclFReg{10042}, 1.0f})
                    .end()
                    .take()});
  f.e.pos = {10.0f, 0.0f, 0.0f};
  // Keeps the drawn position apart from the stored one: counting the origin in would give 111,
  // while reading pos gives 10 + 1 = 11.
  f.e.origin = {100.0f, 0.0f, 0.0f};
  // A copy taken before the run predicts the one draw; its lowest bit picks the sign.
  GameRng probe = f.s.rng;
  const std::uint16_t r = probe.next_u16();
  f.run();
  EXPECT_EQ(f.var_i(0), (r & 1u) ? 9 : -9);
  EXPECT_EQ(f.s.rng.draws, 1u);
  EXPECT_EQ(f.e.pos[0], 11.0f);
}

// ---- flow -------------------------------------------------------------------

TEST(EclFlow, LoopPatchesItsCounterForEveryEnemy) {
  // inc at 0 (16 bytes), loop at 16 jumping back 16 bytes to the inc.
  const auto sub = [] {
    return EclAssembler().ins("inc_i", 0, {EclReg{10000}}).ins("loop", 0, {0, -16, 3}).end().take();
  };
  EclFixture f({sub()});
  // The counter is the loop's third operand, at 16 + 12 + 8. It goes 3, 2, 1, 0 and the jump is
  // taken while it is above 0, so the increment runs three times.
  f.run();
  EXPECT_EQ(f.var_i(0), 3);
  EXPECT_EQ(static_cast<std::int32_t>(f.word(0, 16 + 20)), 0);
  // Restarting the sub does not restore the script. The counter begins at 0, drops to -1 and no
  // jump follows, so the body runs once, as it would for the next enemy using this sub.
  f.start(0);
  f.c.vars = {};
  f.run();
  EXPECT_EQ(f.var_i(0), 1);
  EXPECT_EQ(static_cast<std::int32_t>(f.word(0, 16 + 20)), -1);
}

TEST(EclFlow, ComparisonsWithNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char* op;
    float a, b;
    bool jumps;
  };
  // With NaN, less and less-or-equal do not jump, but greater and greater-or-equal do, as if
  // written as the negation of the opposite test. Writing them as plain a > b or a >= b would
  // change these rows.
  const Row rows[] = {
      {"jump_eq_f", 1.0f, nan, false}, {"jump_ne_f", 1.0f, nan, true}, {"jump_lt_f", 1.0f, nan, false},
      {"jump_le_f", 1.0f, nan, false}, {"jump_gt_f", 1.0f, nan, true}, {"jump_ge_f", 1.0f, nan, true},
      {"jump_lt_f", 1.0f, 2.0f, true},
  };
  for (const Row& r : rows) {
    // the jump (28 bytes) skips the set at 28 and lands on the inc at 48.
    EclFixture f({EclAssembler()
                      .ins(r.op, 0, {r.a, r.b, 0, 48})
                      .ins("set_i", 0, {EclReg{10001}, 1})
                      .ins("inc_i", 0, {EclReg{10000}})
                      .end()
                      .take()});
    f.run();
    EXPECT_EQ(f.var_i(1), r.jumps ? 0 : 1) << r.op << " " << r.b;
    EXPECT_EQ(f.var_i(0), 1) << r.op;
  }
}

TEST(EclFlow, CallPassesGlobalsAndReturnRestoresVarsAndSlots) {
  // What the caller stores in 10061 is read by the called sub as 10053, so 77 + 1 ends up in its
  // vars[2]. The return stands at time 1 so that the first frame ends inside the sub and the
  // second can show what is undone.
  EclFixture f({EclAssembler()
                    .ins("set_i", 0, {EclReg{10061}, 77})
                    .ins("call", 0, {1})
                    .ins("inc_i", 0, {EclReg{10001}})
                    .end()
                    .take(),
                EclAssembler()
                    .ins("add_i", 0, {EclReg{10053}, 1})
                    .ins("set_i", 0, {EclReg{10002}, EclReg{10053}})
                    .ins("interpolate", 0, {EclFReg{10016}, 10, 0, 0, 0.0f, 1.0f, 0.0f, 0.0f})
                    .ins("return", 1)
                    .end()
                    .take()});
  f.run();
  EXPECT_EQ(f.c.sub_id, 1);
  EXPECT_EQ(f.var_i(2), 78);
  EXPECT_EQ(f.c.depth, 1);
  f.run();
  EXPECT_EQ(f.c.sub_id, 0);
  EXPECT_EQ(f.c.depth, 0);
  // Variable 2 and the running slot belonged to the sub and vanish with the return; the caller
  // then goes on in the same frame and increments variable 1.
  EXPECT_EQ(f.var_i(2), 0);
  EXPECT_EQ(f.var_i(1), 1);
  EXPECT_EQ(f.c.slots[0].active, 0);
}

TEST(EclFlow, ReturnBelowDepthZeroFreezesMainAndEndsAnExtraContext) {
  EclFixture f({EclAssembler().ins("return", 0).ins("inc_i", 0, {EclReg{10000}}).end().take()});
  EXPECT_EQ(f.run(), ECL_RUN_OK);
  // With nothing to return to, ip stays on the return itself, so the increment behind it is never
  // reached.
  EXPECT_EQ(f.c.ip, *f.m->script.sub_offset(0));
  EXPECT_EQ(f.var_i(0), 0);
  f.e.running_extra = 1;
  // Puts the clock back to the time of the return so that it is due again, this time in an extra
  // context, which reports its end instead of freezing.
  f.c.time = Timer::at(0);
  EXPECT_EQ(f.run(), ECL_RUN_CONTEXT_END);
}

TEST(EclFlow, DeleteEndsAtOnceAndExtraContextsStartFromTheRunningVars) {
  EclFixture f({EclAssembler()
                    .ins("set_i", 0, {EclReg{10004}, 12})
                    .ins("start_context", 0, {2, 1})
                    .ins("delete", 0)
                    .end()
                    .take(),
                EclAssembler().end().take()});
  f.e.life = 1;
  EXPECT_EQ(f.run(), ECL_RUN_REMOVE);
  EXPECT_EQ(f.c.time.current, 0) << "no clock advance";
  ASSERT_TRUE(f.e.extra_contexts[2]);
  EXPECT_EQ(f.e.extra_contexts[2]->sub_id, 1);
  EXPECT_EQ(std::bit_cast<std::int32_t>(f.e.extra_contexts[2]->vars[4]), 12);
}

TEST(EclFlow, DeepCallsReuseTheLastEntry) {
  EclContext c;
  std::int32_t d = 0;
  // Depth rises to 15 and stays there, so later pushes land on the last of the 16 entries. Returns
  // from deeper nesting can bring back only what was saved there last.
  for (int k = 0; k < 20; ++k) d = push_call(c, d, c.saved());
  EXPECT_EQ(d, 15);
  EXPECT_EQ(c.call_stack.size(), 16u);
}

// ---- slots and motion -------------------------------------------------------

TEST(EclSlots, LinearEasedAndHalfSpeedWrites) {
  struct Row {
    std::int32_t easing;
    float speed;
    std::vector<float> want;
  };
  // The slot already writes in the frame that starts it, so the first value is one step in: 10 for
  // linear, 100 * 0.1 * 0.1 = 1 for easing 1, and 5 at half speed, where a frame counts as half a
  // step.
  const Row rows[] = {
      {0, 1.0f, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      {1, 1.0f, {1, 4, 9, 16, 25, 36, 49, 64, 81, 100}},
      {0, 0.5f, {5, 10, 15, 20}},
  };
  for (const Row& r : rows) {
    EclFixture f({EclAssembler()
                      .ins("interpolate", 0, {EclFReg{10016}, 10, 0, r.easing, 0.0f, 100.0f, 0.0f, 0.0f})
                      .end()
                      .take()});
    f.s.anm.speed = r.speed;
    for (std::size_t k = 0; k < r.want.size(); ++k) {
      f.run();
      EXPECT_NEAR(f.var_f(8), r.want[k], 1e-3f) << r.easing << " " << k;
    }
    // The full-speed rows run all ten steps and free the slot; the half-speed row stops after four
    // frames with the slot still busy.
    if (r.speed == 1.0f) {
      EXPECT_EQ(f.c.slots[0].active, 0);
    }
  }
}

TEST(EclSlots, TakingSlotsAndTheirTargets) {
  EclContext c;
  // Eight slots exist, so the ninth request, 10008, finds none free. A target that already has a
  // slot reuses it, which is why 10003 succeeds in a full table and gets the new duration of 9.
  for (std::int32_t k = 0; k < 9; ++k) start_slot(c, 10000 + k, 5, 0, 0, {});
  EXPECT_EQ(c.slots[7].target, 10007);
  EXPECT_FALSE(start_slot(c, 10020, 5, 0, 0, {}));
  EXPECT_TRUE(start_slot(c, 10003, 9, 0, 0, {}));
  EXPECT_EQ(c.slots[3].duration, 9);

  // Duration 0 writes the final value at once. Into integer registers it is truncated, 3.9 to 3,
  // and 3e10 is held at the largest int. The slot on position register 10042 does not move pos:
  // its first step of 40 / 4 becomes the velocity.
  EclFixture f({EclAssembler()
                    .ins("interpolate", 0, {EclFReg{10000}, 0, 0, 0, 3.9f, 3.9f, 0.0f, 0.0f})
                    .ins("interpolate", 0, {EclFReg{10001}, 0, 0, 0, 3e10f, 3e10f, 0.0f, 0.0f})
                    .ins("interpolate", 0, {EclFReg{10042}, 4, 0, 0, 0.0f, 40.0f, 0.0f, 0.0f})
                    .end()
                    .take()});
  f.run();
  EXPECT_EQ(f.var_i(0), 3);
  EXPECT_EQ(f.var_i(1), 2147483647);
  EXPECT_EQ(f.e.pos[0], 0.0f);
  EXPECT_EQ(f.e.velocity[0], 10.0f);
  EXPECT_EQ(f.e.angle, 0.0f);
}

TEST(EclMotion, Table) {
  // 21.991148 is 7 pi and loses three full turns, which leaves about pi.
  EclFixture a({EclAssembler().ins("set_angle_speed", 0, {21.991148f, 2.0f}).end().take()});
  a.run();
  EXPECT_FLOAT_EQ(a.e.angle, 3.1415906f);
  EXPECT_EQ(a.e.motion_mode(), 1u);

  // The mirrored flag turns the sign of the x distance only: 100 - 10 = 90 becomes -90, while y
  // stays 50 - 10 = 40. The start position is recorded because the eased motion is measured from
  // it.
  EclFixture m({EclAssembler().ins("move_to", 0, {30, 2, 100.0f, 50.0f}).end().take()});
  m.e.pos = {10.0f, 10.0f, 0.0f};
  m.e.flags |= enemy_flag::MIRRORED;
  m.run();
  EXPECT_EQ(m.e.move_start, (std::array<float, 3>{10.0f, 10.0f, 0.0f}));
  EXPECT_EQ(m.e.move_delta, (std::array<float, 3>{-90.0f, 40.0f, 0.0f}));
  EXPECT_EQ(m.e.motion_mode(), 2u);
  EXPECT_EQ((m.e.flags & enemy_flag::EASING_MASK) >> enemy_flag::EASING_SHIFT, 2u);

  // The bounds come first, since set_pos is already held to them: 150 becomes 100.
  EclFixture c({EclAssembler()
                    .ins("set_bounds", 0, {0.0f, 0.0f, 100.0f, 100.0f})
                    .ins("set_pos", 0, {150.0f, 50.0f})
                    .end()
                    .take()});
  c.run();
  EXPECT_EQ(c.e.pos[0], 100.0f);

  // At x = 20 the enemy is close to the left edge of its bounds. Opcode 67 draws twice and picks a
  // heading within a quarter turn of straight right; opcode 178 draws four times, and a changed
  // count would shift every later random number.
  for (std::uint16_t op : {67, 178}) {
    EclFixture w({EclAssembler().op(op, 0, {0, 0, 1.0f}).end().take()});
    w.e.pos = {20.0f, 200.0f, 0.0f};
    w.e.move_bounds = {0.0f, 0.0f, 384.0f, 448.0f};
    w.run();
    EXPECT_EQ(w.s.rng.draws, op == 67 ? 2u : 4u);
    if (op == 67) {
      EXPECT_LE(std::fabs(w.e.angle), PI / 2) << "near the left bound it never heads left";
    }
  }
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

using testing::EclAssembler;
using testing::EclReg;

// ---- enemy instructions -----------------------------------------------------

TEST(EclEnemy, FlagsTrailsAndInterruptsTable) {
  EclFixture f({EclAssembler()
                    .ins("set_features", 0, {0})
                    .ins("disable_features", 1, {8})
                    .ins("set_trail", 2, {0x1FF, 70000, 3, -2})
                    .ins("set_grazable", 3, {256})
                    .ins("extra_sprite_interrupt", 4, {2, 7})
                    .ins("extra_sprite_interrupt", 4, {1, 0x10005})
                    .ins("set_death_effects", 5, {0x00030201})
                    .end()
                    .take()});
  // Starts with both suppressing flags set and three features missing, so an operand of 0 has to
  // switch in both directions. The operand lists what to turn off: 0 enables everything, and bit 8
  // one frame later hides the sprite again.
  f.e.flags = enemy_flag::ALIVE | enemy_flag::NO_SPRITE | enemy_flag::KEEP_OFFSCREEN | enemy_flag::GRAZABLE;
  f.e.flags2 = enemy_flag2::CANCEL_PROOF;
  f.run();
  const std::uint32_t all_on = enemy_flag::ALIVE | enemy_flag::SHOOTABLE | enemy_flag::HURTS_PLAYER |
                               enemy_flag::DAMAGEABLE | enemy_flag::GRAZABLE;
  EXPECT_EQ(f.e.flags, all_on);
  EXPECT_EQ(f.e.flags2, 0u);
  f.run();
  EXPECT_EQ(f.e.flags, all_on | enemy_flag::NO_SPRITE);
  f.frames(4);
  // Operands are cut to the width of their fields: 0x1FF to 0xFF, 70000 to 70000 - 65536 = 4464,
  // and the interrupt 0x10005 to 5. The interrupt for index 2 reaches neither of the two sprites
  // checked.
  EXPECT_EQ(f.e.trail_flags, 0xFF);
  EXPECT_EQ(f.e.trail_len, 4464);
  EXPECT_EQ(f.e.trail_step, -2);
  EXPECT_EQ(f.e.flags & enemy_flag::GRAZABLE, 0u);
  EXPECT_EQ(f.e.layer, 2);
  EXPECT_EQ(f.e.vm_extra[0].pending_interrupt, 0);
  EXPECT_EQ(f.e.vm_extra[1].pending_interrupt, 5);
  // The three effects are packed in one word, lowest byte first: 0x00030201 gives 1, 2, 3.
  EXPECT_EQ(f.e.death_effect, 1);
  EXPECT_EQ(f.e.death_effect2, 2);
  EXPECT_EQ(f.e.death_effect3, 3);
}

TEST(EclEnemy, TheNightClockStopsAtTwelveSteps) {
  EclFixture f({EclAssembler().ins("hud_event_181", 0).end().take()});
  f.s.player->clock_steps = 11;
  f.run();
  EXPECT_EQ(f.s.player->clock_steps, 12);
  EXPECT_EQ(f.m->hud_events, (std::vector<std::uint16_t>{181}));
  EXPECT_EQ(f.s.se_queue.size(), 1u);
  // The same instruction again with the clock already at 12: no step is added and no second HUD
  // event is queued.
  f.start(0);
  f.run();
  EXPECT_EQ(f.m->hud_events.size(), 1u);
  EXPECT_EQ(f.s.player->clock_steps, 12);
}

TEST(EclEnemy, ChildrenLinkAfterTheChainAndDeadSpawnersOnlyPlayTheSound) {
  EclFixture f({EclAssembler().ins("spawn_child", 0, {1, 10.0f, 20.0f, 50, 255, 7}).end().take(),
                EclAssembler().ins("set_i", 0, {EclReg{10005}, 1}).end().take()});
  // The running enemy is entry 3 (out of the pool); its chain runs 3 -> 5 -> 6.
  f.m->at(3).flags = enemy_flag::ALIVE;
  f.m->at(5).flags = enemy_flag::ALIVE;
  f.m->at(6).flags = enemy_flag::ALIVE;
  f.e.next = 5;
  f.m->at(5).next = 6;
  f.c.vars[4] = 99;
  // Built by hand because the running enemy has to be entry 3 here; that index is what the child
  // records as its parent.
  EclVm vm{*f.m, f.s.anm, f.e, f.s, f.svc, 3, f.c.ip};
  vm.run(f.c);
  const Enemy& c = f.m->at(0);
  EXPECT_TRUE(c.alive());
  EXPECT_EQ(c.pos, (std::array<float, 3>{10.0f, 20.0f, 0.0f}));
  // The drop operand 255 is stored as a signed byte and becomes -1.
  EXPECT_EQ(c.drop_item, -1);
  EXPECT_EQ(c.score, 7);
  EXPECT_EQ(c.life, 50);
  EXPECT_EQ(c.max_life, 50);
  EXPECT_EQ(c.ecl.vars[4], 99u) << "the child's variables come from the spawner";
  EXPECT_EQ(c.ecl.vars[5], 1u) << "its first frame ran";
  // The child is appended behind the last member, giving 3, 5, 6, 0. Both directions must agree,
  // so entry 6 has to point forward to it as well.
  EXPECT_EQ(c.prev, std::optional<std::uint16_t>(6));
  EXPECT_EQ(c.parent, std::optional<std::uint16_t>(3));
  EXPECT_EQ(f.m->at(6).next, std::optional<std::uint16_t>(0));
  EXPECT_EQ(f.e.child_count, 1);
  EXPECT_NE(c.flags & enemy_flag::PHASES, 0u);
  EXPECT_EQ(c.flags & enemy_flag::HURTS_PLAYER, 0u);
  EXPECT_EQ(c.linked_effect, 512);
  EXPECT_EQ(f.svc.named("effect").size(), 1u);
  ASSERT_EQ(f.s.se_queue.size(), 1u);

  EclFixture d({EclAssembler().ins("spawn_child", 0, {1, 10.0f, 20.0f, 50, 0, 7}).end().take()});
  // A dead spawner creates nothing, yet spawn_child still reports a full pool and queues its
  // sound. spawn_enemy, checked next, does neither when the spawner is dead.
  d.e.life = 0;
  d.run();
  EXPECT_EQ(d.m->pool_full, 1);
  EXPECT_FALSE(d.m->at(0).alive());
  EXPECT_EQ(d.s.se_queue.size(), 1u);
  EclFixture g({EclAssembler().ins("spawn_enemy", 0, {-1, 1.0f, 2.0f, 3.0f, 0, 0, 0}).end().take()});
  g.e.life = 0;
  g.run();
  EXPECT_EQ(g.m->pool_full, 0);
  EXPECT_TRUE(g.s.se_queue.empty());
}

TEST(EclEnemy, DropsAndEffectRings) {
  struct Row {
    float power;
    const char* op;
    std::int32_t n;
    std::vector<std::string> kinds;
    std::uint32_t draws;
  };
  // Below a power of 128 the first item is of kind 2 and the rest of kind 0; from 128 on power
  // drops turn into kind 1. Each item costs four random draws, so three cost 12 and a count of 0
  // leaves the generator alone.
  const Row rows[] = {
      {127.5f, "drop_power_items", 3, {"item 2", "item 0", "item 0"}, 12},
      {128.0f, "drop_power_items", 3, {"item 1", "item 1", "item 1"}, 12},
      {0.0f, "drop_point_items", 2, {"item 1", "item 1"}, 8},
      {0.0f, "drop_power_items", 0, {}, 0},
  };
  for (const Row& r : rows) {
    EclFixture f({EclAssembler().ins(r.op, 0, {r.n}).end().take()});
    f.s.player->run.power = r.power;
    f.e.pos = {100.0f, 100.0f, 0.0f};
    f.run();
    const auto items = f.svc.named("item");
    ASSERT_EQ(items.size(), r.kinds.size()) << r.op << r.power;
    for (std::size_t k = 0; k < items.size(); ++k) EXPECT_EQ(items[k].substr(0, 6), r.kinds[k]);
    EXPECT_EQ(f.s.rng.draws, r.draws);
  }
  // A damaged count places at most the item pool's worth, then the frame goes on.
  for (const char* op : {"drop_power_items", "drop_point_items"}) {
    EclFixture f({EclAssembler().ins(op, 0, {std::int32_t{0x7FFFFFFF}}).end().take()});
    f.e.pos = {100.0f, 100.0f, 0.0f};
    f.run();
    EXPECT_EQ(f.svc.named("item").size(), ITEM_COUNT) << op;
    EXPECT_EQ(f.s.rng.draws, 4 * ITEM_COUNT) << op;
    // The clock moved on, so the capped loop did not cost the frame its end.
    EXPECT_EQ(f.c.time.current, 1) << op;
  }
  // A count of 0 or below does not mean none: it yields 512 effects, while 3 yields 3.
  for (auto [count, want] : {std::pair{3, 3u}, {0, 512u}, {-1, 512u}}) {
    EclFixture f({EclAssembler().ins("spawn_effects", 0, {4, count, 0}).end().take()});
    f.run();
    EXPECT_EQ(f.svc.named("effect").size(), want) << count;
  }
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

using testing::EclAssembler;

// ---- spell cards ------------------------------------------------------------

formats::SpellCardText sample_card(std::int32_t bonus) {
  formats::SpellCardText t;
  t.name = "Lamp Sign";
  t.second = "comment";
  t.third = "got it";
  // Card number and portrait differ, so the banner checks can tell the two fields apart.
  t.card_number = 12;
  t.value = 2;  // the boss portrait's sprite
  t.bonus = bonus;
  return t;
}

TEST(EclSpell, DeclarationThenEndWithTheCaptureRate) {
  struct Row {
    std::int32_t timeout;
    std::int32_t left;  // spell timer at the end
    bool survival;
    bool bombed;
    std::int32_t step;
    std::int32_t rate;  // 0: not captured
  };
  // Step times whole seconds of 60 frames comes to 6000000 for both timeouts: 100000 * 60 and
  // 6000000 * 1. The rate falls with the time left, from 1000 to 100 in these rows; a survival
  // card with the same 3000 frames left gets 700 instead of 973, and a bomb costs the capture
  // altogether.
  const Row rows[] = {
      {3600, 3000, false, false, 100000, 973}, {3600, 3500, false, false, 100000, 1000},
      {3600, 100, false, false, 100000, 100},  {100, 50, false, false, 6000000, 100},
      {3600, 3000, true, false, 100000, 700},  {3600, 3000, false, true, 100000, 0},
  };
  for (const Row& r : rows) {
    EclFixture f({EclAssembler()
                      .ins("set_boss_slot", 0, {0})
                      .ins("set_timeout", 0, {r.timeout, 1})
                      .spell_card(0, sample_card(7000000))
                      .ins("end_spell_card", 1)
                      .end()
                      .take()});
    if (r.survival) f.e.flags |= enemy_flag::SURVIVAL;
    f.run();
    ASSERT_TRUE(f.m->spell_card);
    EXPECT_EQ(f.m->spell_card->bonus_step, r.step);
    EXPECT_EQ(f.m->spell_card->number, 12);
    EXPECT_EQ(f.m->spell_timer.current, r.timeout);
    EXPECT_EQ(f.m->boss_slots[0].present, 1);
    EXPECT_EQ(f.m->boss_present, 1);
    EXPECT_EQ(f.svc.named("sweep"), (std::vector<std::string>{"sweep 1"}));
    ASSERT_EQ(f.s.banner_requests.size(), 2u);
    EXPECT_EQ(f.s.banner_requests[0].kind(), 2u);
    EXPECT_EQ(f.s.banner_requests[1].kind(), 4u);
    const auto* named = f.s.banner_requests[0].get<BannerRequest::SpellName>();
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->portrait, 2) << "the banner shows the declared boss portrait";
    EXPECT_EQ(named->number, 12);
    f.m->spell_timer.current = r.left;
    // Raised only after the declaration, so it counts as a bomb used during this card.
    if (r.bombed) f.s.player->bombs_count += 1;
    const std::uint32_t draws = f.s.rng.draws;
    f.run();
    EXPECT_FALSE(f.m->spell_card);
    EXPECT_EQ(f.m->last_possible, 1);
    EXPECT_EQ(f.s.banner_requests.back().kind(), r.rate != 0 ? 5u : 3u);
    EXPECT_EQ(f.m->pending_bonus_rate, r.rate) << r.timeout << " " << r.left;
    EXPECT_EQ(f.m->pending_bonus, r.rate != 0 ? 1 : 0);
    // Random draws happen on a capture only, so a capture also moves the generator for whatever
    // follows.
    EXPECT_EQ(f.s.rng.draws - draws, r.rate != 0 ? 4u : 0u);
    EXPECT_EQ(f.s.player->events.empty(), r.rate != 0);
    EXPECT_EQ(f.e.flags & enemy_flag::SURVIVAL, 0u);
  }
}

TEST(EclSpell, PracticeKeepsTheNextPhaseSubsAndReleaseFreesTheSlot) {
  for (bool practice : {false, true}) {
    EclFixture f({EclAssembler()
                      .ins("set_boss_slot", 0, {2})
                      .ins("set_life_mark", 0, {1, 300, 7})
                      .ins("set_timeout", 0, {600, 8})
                      .ins("set_death_sub", 0, {0x1FFFF})
                      .ins("set_boss_slot", 1, {-1})
                      .end()
                      .take()});
    // With these two flag bits set, the subs leading to the next phase are stored as -1, while the
    // life threshold of 300 itself is kept.
    if (practice) f.s.globals.flags |= (1u << 14) | (1u << 7);
    f.run();
    EXPECT_EQ(f.m->boss_slots[2].present, 1);
    EXPECT_EQ(f.e.boss_slot, 2);
    EXPECT_EQ(f.e.life_marks[1], 300);
    EXPECT_EQ(f.e.life_mark_subs[1], practice ? -1 : 7);
    EXPECT_EQ(f.e.timeout_sub, practice ? -1 : 8);
    EXPECT_EQ(f.e.death_sub, practice ? -1 : -1) << "the low 16 bits, sign-extended";
    // Slot -1 releases the boss: the slot entry and the enemy's boss flag have to go together.
    f.run();
    EXPECT_EQ(f.m->boss_slots[2].present, 0);
    EXPECT_EQ(f.e.flags & enemy_flag::BOSS, 0u);
  }
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

using testing::EclAssembler;
using testing::EclReg;

// ---- bullets ----------------------------------------------------------------

// A shooting instruction: type and colour share word 0, so every later
// field's mask bit is one above its word index.
Bytes shot_only(std::uint16_t opcode, std::int16_t ways, std::int16_t layers, float speed1, float speed2,
                std::uint32_t flags = 0, std::uint16_t mask = 0, std::uint16_t colour = 2) {
  // The size is 44: the 12-byte header, type and colour in one word, then seven more words. No end
  // follows, so that other instructions can be appended.
  testing::ByteWriter w;
  w.i32(0).u16(opcode).u16(44).u8(0).u8(0xFF).u16(mask);
  w.u16(3).u16(colour).i32(ways).i32(layers).f32(speed1).f32(speed2).f32(0.5f).f32(0.25f).u32(flags);
  return w.take();
}
Bytes shot(std::uint16_t opcode, std::int16_t ways, std::int16_t layers, float speed1, float speed2,
           std::uint32_t flags = 0, std::uint16_t mask = 0, std::uint16_t colour = 2) {
  // A complete sub: the shot followed by an end.
  auto b = shot_only(opcode, ways, layers, speed1, speed2, flags, mask, colour);
  auto end = EclAssembler().end().take();
  b.insert(b.end(), end.begin(), end.end());
  return b;
}

TEST(EclBullets, ShootingFieldsRankTuningAndRefusals) {
  struct Row {
    const char* what;
    Bytes sub;
    std::int32_t rank;
    std::int32_t life;
    bool phased_out;
    bool card;
    bool fires;
    std::int16_t ways;
    float speed1;
    float speed2;
  };
  // At rank 16 the range 0..4 adds 2 ways, so 3 becomes 5; during a spell card it stays 3. Ways
  // are at least 1, and speed2 at least 0.3, but a speed1 of exactly 0 is kept. Flag 0x10000
  // refuses while phased out and 0x8000 refuses otherwise. The refused rows expect untouched
  // zeros: the shooter is not even written.
  const Row rows[] = {
      {"plain, rank 16", shot(97, 3, 1, 2.0f, 1.0f), 16, 10, false, false, true, 5, 2.0f, 1.0f},
      {"in a card no tuning", shot(97, 3, 1, 2.0f, 1.0f), 16, 10, false, true, true, 3, 2.0f, 1.0f},
      {"speeds floor at 0.3", shot(97, 0, 0, 0.0f, 0.0f), 0, 10, false, false, true, 1, 0.0f, 0.3f},
      {"dead enemy", shot(97, 3, 1, 2.0f, 1.0f), 16, 0, false, false, false, 0, 0.0f, 0.0f},
      {"not while phased out", shot(97, 3, 1, 2.0f, 1.0f, 0x10000), 16, 10, true, false, false, 0, 0.0f, 0.0f},
      {"only while phased out", shot(97, 3, 1, 2.0f, 1.0f, 0x8000), 16, 10, false, false, false, 0, 0.0f, 0.0f},
  };
  for (const Row& r : rows) {
    EclFixture f({r.sub});
    f.s.rank.value = r.rank;
    f.e.life = r.life;
    f.e.rank_ways = {0, 4};
    f.e.rank_speed = {0.0f, 0.0f};
    // Turns off the radius around the enemy inside which it holds its fire, so the player's
    // position cannot suppress a shot.
    f.e.radius_sq = 0.0f;
    if (r.phased_out) f.e.flags |= enemy_flag::PHASED_OUT;
    if (r.card) f.m->spell_card.emplace();
    f.run();
    const BulletShooter& s = f.e.shooter;
    EXPECT_EQ(f.s.bullets->spawn_calls, r.fires ? 1u : 0u) << r.what;
    EXPECT_EQ(s.ways, r.ways) << r.what;
    EXPECT_EQ(s.speed1, r.speed1) << r.what;
    EXPECT_EQ(s.speed2, r.speed2) << r.what;
    if (r.fires) {
      EXPECT_EQ(s.aim_mode, 1u);
      EXPECT_EQ(s.bullet_type, 3);
      EXPECT_EQ(s.colour, 2);
      EXPECT_EQ(s.angle1, 0.5f);
    }
  }
  // A register in the colour field (mask bit 1) and the no-fire radius.
  EclFixture g({shot(99, 1, 1, 1.0f, 1.0f, 0, 0x2, 10000)});
  g.e.radius_sq = 0.0f;
  g.c.vars[0] = 7;
  g.run();
  EXPECT_EQ(g.e.shooter.colour, 7);
  EXPECT_EQ(g.e.shooter.bullet_type, 3);
  EclFixture h({shot(99, 1, 1, 1.0f, 1.0f)});
  // The radius is left as the fixture sets it and the player stands 20 units away, which is close
  // enough to suppress the shot.
  h.e.pos = {100.0f, 100.0f, 0.0f};
  h.m->player_pos = {100.0f, 120.0f, 0.0f};
  h.run();
  EXPECT_EQ(h.s.bullets->spawn_calls, 0u);
}

TEST(EclBullets, RecordedShotsIntervalsAndSounds) {
  Bytes sub = EclAssembler().ins("record_shots_on", 0).take();
  Bytes s = shot_only(96, 2, 1, 1.0f, 1.0f);
  sub.insert(sub.end(), s.begin(), s.end());
  Bytes rest = EclAssembler().ins("set_shot_sounds", 0, {-1, 9}).ins("set_shot_interval", 0, {60}).end().take();
  sub.insert(sub.end(), rest.begin(), rest.end());
  EclFixture f({sub});
  // While recording is on, the shot is stored as its complete 44 bytes instead of being fired.
  f.run();
  EXPECT_EQ(f.s.bullets->spawn_calls, 0u);
  ASSERT_TRUE(f.e.interval_shot);
  EXPECT_EQ(f.e.interval_shot->length, 44u);
  EXPECT_EQ(f.e.shooter.change_se, 9);
  EXPECT_EQ(f.e.shooter.flags & 0x200u, 0u);
  // 60 plus a fifth of itself, the adjustment at the low end of the rank scale.
  EXPECT_EQ(f.e.shot_interval, 72);
  // The stored shot is replayed through the same checks as a direct one, so the no-fire radius has
  // to be cleared first.
  f.e.radius_sq = 0.0f;
  ecl_fire_interval_shot(*f.m, f.e, 0, f.s, f.svc);
  EXPECT_EQ(f.s.bullets->spawn_calls, 1u);
  EXPECT_EQ(f.e.shooter.aim_mode, 0u);
  // The adjustment is a fifth in whole numbers: 60 / 5 = 12 gives 48 at rank 32 and nothing at
  // rank 16. For 3 the fifth is 0, so short intervals do not change with rank.
  for (auto [i, rank, want] : {std::tuple{60, 32, 48}, {3, 0, 3}, {3, 32, 3}, {60, 16, 60}}) {
    EclFixture g({EclAssembler().ins("set_shot_interval", 0, {i}).end().take()});
    g.s.rank.value = rank;
    g.run();
    EXPECT_EQ(g.e.shot_interval, want) << i << " " << rank;
  }
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

using testing::EclAssembler;

// ---- native routines --------------------------------------------------------

TEST(EclNative, BounceTintSpeedsAndMisses) {
  // Both edges belong to the flipping side: x = 384 and x = 0 reverse the velocity, 383.9 does
  // not.
  for (auto [x, flips] : {std::pair{384.0f, true}, {383.9f, false}, {0.0f, true}}) {
    EclFixture f({EclAssembler().ins("native_once", 0, {2, 0}).end().take()});
    f.e.pos = {x, 100.0f, 0.0f};
    f.e.velocity = {1.0f, 2.0f, 0.0f};
    f.c.vars[15] = std::bit_cast<std::uint32_t>(1.0f);  // limit below the y velocity
    f.run();
    EXPECT_EQ(f.e.velocity[0], flips ? -1.0f : 1.0f) << x;
  }
  // The tint is a single request that holds one value, while the version goes up with each of the
  // three calls of routine 13. The other ids, one of them negative, must pass without disturbing
  // either.
  EclFixture t({EclAssembler()
                    .ins("native_once", 0, {13, 0})
                    .ins("native_once", 0, {13, 0})
                    .ins("native_once", 0, {13, 0})
                    .ins("native_once", 0, {40, 0})
                    .ins("native_once", 0, {18, 0})
                    .ins("native_once", 0, {-3, 0})
                    .end()
                    .take()});
  t.run();
  EXPECT_EQ(t.s.anm.tint_request, std::optional<std::uint32_t>(0xFFC03030u));
  EXPECT_EQ(t.m->gauge_version, 3u);

  EclFixture s({EclAssembler().ins("native_once", 0, {28, 2}).ins("native_once", 1, {29, 2}).end().take()});
  s.run();
  EXPECT_EQ(s.s.anm.speed, 0.5f);
  EXPECT_EQ(s.s.anm.speed_restored, 0);
  // Routine 29 is due at time 1, and at half speed the clock needs two frames to get there.
  s.frames(2);
  EXPECT_EQ(s.s.anm.speed, 1.0f);
  EXPECT_EQ(s.s.anm.speed_restored, 1);

  EclFixture z({EclAssembler().ins("native_once", 0, {29, 0}).ins("native_once", 0, {1, 0}).end().take()});
  z.run();
  EXPECT_EQ(z.s.anm.speed_restored, 0) << "a zero argument sets no step flag";
  ASSERT_EQ(z.s.effects.screen_requests.size(), 1u);
  EXPECT_EQ(z.s.effects.screen_requests[0].type, 3);
  EXPECT_EQ(z.s.effects.screen_requests[0].param0, 60);
}

}  // namespace
}  // namespace velk::core
