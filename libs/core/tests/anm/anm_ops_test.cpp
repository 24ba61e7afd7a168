// The instruction set, one table per group of opcodes: each case runs a small
// script from its start (plus a few frames) and checks the VM it leaves.
#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "anm_fixture.hpp"

namespace velk::core::test {
namespace {

using Check = std::function<void(const AnmVm&)>;

// One row of a table: what to assemble, how long to run it and what to look for. run_cases gives
// each row its own world and VM, so rows can stand in any order and none sees the variables or
// script changes of another.
struct Case {
  std::string name;
  std::function<void(AnmAssembler&)> ops;  // at time 0; a wait for an interrupt follows
  // Runs made after the one that starting the script already performs. With 0 the check sees the
  // state after a single step, so a motion of duration 2 is halfway; with 1 it has had two steps.
  int frames = 0;
  Check check;
};

// The default of 4 sprites makes 0 to 3 the valid indices, which is why the draw-state table uses
// 4 as the first index out of range.
void run_cases(const std::vector<Case>& cases, std::size_t sprites = 4) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnmWorld w;
    AnmAssembler a;
    c.ops(a);
    // Parks the VM so that it does not run off the end of the script. Motions and scrolls go on
    // during the extra frames although the clock stands still.
    a.op(20, 0);
    w.load_scripts(0, {a.take()}, sprites);
    AnmVm vm = w.start();
    w.run(vm, c.frames);
    c.check(vm);
  }
}

// Ids 10000 and 10001 show up in int_vars[0] and int_vars[1], and 10004 and 10005 in float_vars[0]
// and float_vars[1]. As a source operand such an id normally stands for the variable's value, so
// op 83 needs a case showing that it stores the id itself.
constexpr AnmVar I0{10000}, I1{10001}, I4{10008};
// Float operands name their variables with the id written as a float.
constexpr AnmVar F0{10004, true}, F1{10005, true}, I4F{10008, true}, F0I{10004};

// Jump targets are byte offsets from the start of the script. An instruction takes 8 bytes plus 4
// for each operand, so adding an operand or an instruction to a case moves the targets behind it.
TEST(AnmOps, Flow) {
  run_cases({
      {"op 0 does nothing", [](AnmAssembler& a) { a.op(0, 0).op(37, 0, {I0, 1}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.int_vars[0], 1); }},
      {"op 4 jumps and sets the clock",
       [](AnmAssembler& a) { a.op(4, 0, {32, 7}).op(37, 0, {I0, 1}).op(37, 0, {I1, 2}); }, 0,
       [](const AnmVm& vm) {
         // The jump and the assignment after it take 16 bytes each, so target 32 lands on the
         // second assignment and skips the first.
         EXPECT_EQ(vm.int_vars[0], 0);
         EXPECT_EQ(vm.int_vars[1], 2);
         // The 7 is the jump's second operand. What follows carries time 0, which is already due,
         // so it runs at once and the wait then holds the clock.
         EXPECT_EQ(vm.time.current, 7);
       }},
      {"op 5 loops while the counter stays at least 1",
       [](AnmAssembler& a) { a.op(37, 0, {I0, 3}).op(39, 0, {I1, 1}).op(5, 0, {I0, 16, 0}); }, 0,
       [](const AnmVm& vm) {
         // The counter is lowered before it is tested: 2 and 1 jump back to byte 16, and 0 falls
         // through, so the body runs three times.
         EXPECT_EQ(vm.int_vars[0], 0);
         EXPECT_EQ(vm.int_vars[1], 3);
       }},
      {"op 22 sets both half shifts", [](AnmAssembler& a) { a.op(22, 0); }, 0,
       [](const AnmVm& vm) {
         EXPECT_TRUE(vm.flags & anm_flag::HALF_WIDTH_SHIFT);
         EXPECT_TRUE(vm.flags & anm_flag::HALF_HEIGHT_SHIFT);
       }},
      {"op 89 without a saved return ends", [](AnmAssembler& a) { a.op(89, 0); }, 0,
       [](const AnmVm& vm) { EXPECT_FALSE(vm.pc); }},
      {"op 21 is a plain label when reached", [](AnmAssembler& a) { a.op(21, 0, {4}).op(37, 0, {I0, 1}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.int_vars[0], 1); }},
  });
}

// The opcodes come in pairs, odd for integers and even for floats. Equal operands tell the strict
// compares from the others: 4 and 4 do not jump with op 71 but do with op 73.
TEST(AnmOps, ConditionalJumps) {
  // NaN is unequal to everything, itself included, so of the compares tried with it only op 70
  // jumps. Computing a < b as the negation of a >= b would fail these rows.
  const float nan = std::nanf("");
  struct Jump {
    std::uint16_t op;
    testing::AnmValue a, b;
    bool taken;
  };
  const Jump jumps[] = {
      {67, 3, 3, true},     {67, 3, 4, false},        {69, 3, 4, true},     {69, 3, 3, false},
      {71, -5, 4, true},    {71, 4, 4, false},        {73, 4, 4, true},     {73, 5, 4, false},
      {75, 5, 4, true},     {75, 4, 4, false},        {77, 4, 4, true},     {77, 3, 4, false},
      {68, 1.5f, 1.5f, true}, {68, nan, nan, false},  {70, nan, nan, true}, {70, 1.5f, 1.5f, false},
      {72, 1.0f, 1.5f, true}, {72, nan, 1.0f, false}, {74, 1.5f, 1.5f, true}, {76, 2.0f, 1.5f, true},
      {76, nan, 1.0f, false}, {78, 1.5f, 1.5f, true}, {78, 1.0f, 1.5f, false},
  };
  std::vector<Case> cases;
  for (const Jump& j : jumps) {
    // [0] compare (24 bytes), [24] I0 = 2, [40] wait, [48] I0 = 1.
    cases.push_back({"op " + std::to_string(j.op) + (j.taken ? " taken" : " not taken"),
                     [j](AnmAssembler& a) {
                       // The wait at byte 40 keeps the path that does not jump from running on
                       // into the assignment at 48, which would turn its 2 into 1.
                       a.op(j.op, 0, {j.a, j.b, 48, 0}).op(37, 0, {I0, 2}).op(20, 0).op(37, 0, {I0, 1});
                     },
                     0, [j](const AnmVm& vm) { EXPECT_EQ(vm.int_vars[0], j.taken ? 1 : 2); }});
  }
  run_cases(cases);
}

// Several of these opcodes look at particular bits of the operand, not at zero against nonzero. Op
// 82 keeps the low two bits, so 7 gives 3, in a blend field that starts at bit 4.
TEST(AnmOps, DrawState) {
  run_cases({
      {"op 3 sets the sprite and its size",
       [](AnmAssembler& a) { a.op(3, 0, {2}); }, 0,
       [](const AnmVm& vm) {
         EXPECT_EQ(vm.sprite, 2);
         EXPECT_EQ(vm.has_sprite, 1);
         EXPECT_EQ(vm.sprite_size, (std::array<float, 2>{16, 10}));
         EXPECT_TRUE(vm.flags & anm_flag::VISIBLE);
       }},
      {"op 3 past the sprite count shows the VM and keeps the old sprite",
       [](AnmAssembler& a) { a.op(3, 0, {1}).op(3, 2, {4}); }, 3,
       [](const AnmVm& vm) {
         // The second op 3 has time 2, which the clock reaches in the second of the three extra
         // frames.
         EXPECT_EQ(vm.sprite, 1);
         EXPECT_EQ(vm.sprite_time, 2) << "recorded all the same";
         EXPECT_TRUE(vm.flags & anm_flag::VISIBLE);
       }},
      {"op 16 blend on", [](AnmAssembler& a) { a.op(16, 0, {5}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ((vm.flags & anm_flag::BLEND_MASK) >> 4, 1u); }},
      {"op 82 blend mode", [](AnmAssembler& a) { a.op(82, 0, {7}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ((vm.flags & anm_flag::BLEND_MASK) >> 4, 3u); }},
      {"op 24, 28, 30, 31 take bit 0",
       [](AnmAssembler& a) { a.op(24, 0, {3}).op(30, 0, {1}).op(31, 0, {2}).op(28, 0, {2}); }, 0,
       [](const AnmVm& vm) {
         // The operands 3 and 1 have bit 0 set. The operand 2 does not, so it clears its flag
         // although it is not zero.
         EXPECT_TRUE(vm.flags & anm_flag::USE_POSITION2);
         EXPECT_TRUE(vm.flags & anm_flag::NO_DEPTH_WRITE);
         EXPECT_FALSE(vm.flags & anm_flag::USE_CAMERA);
         EXPECT_FALSE(vm.flags & anm_flag::VISIBLE);
       }},
      {"op 25 keeps the low 16 bits", [](AnmAssembler& a) { a.op(25, 0, {0x12345}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.layer, 0x2345); }},
      {"op 83 stores the mode raw, never as a variable", [](AnmAssembler& a) { a.op(83, 0, {I0}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.draw_mode, 10000u); }},
      {"op 88 takes bit 8: 256 sets", [](AnmAssembler& a) { a.op(88, 0, {256}); }, 0,
       [](const AnmVm& vm) { EXPECT_TRUE(vm.flags & anm_flag::USE_COLOR2); }},
      {"op 88 takes bit 8: 1 clears", [](AnmAssembler& a) { a.op(88, 0, {256}).op(88, 0, {1}); }, 0,
       [](const AnmVm& vm) { EXPECT_FALSE(vm.flags & anm_flag::USE_COLOR2); }},
      {"op 10 twice restores x", [](AnmAssembler& a) { a.op(7, 0, {2.0f, 3.0f}).op(10, 0).op(10, 0); }, 0,
       [](const AnmVm& vm) {
         // The first op 10 turns 2 into -2 and the second turns it back. The flip flag toggles
         // along, while SCALE_CHANGED stays set.
         EXPECT_EQ(vm.scale[0], 2.0f);
         EXPECT_FALSE(vm.flags & anm_flag::FLIP_X);
         EXPECT_TRUE(vm.flags & anm_flag::SCALE_CHANGED);
       }},
      {"op 11 flips y", [](AnmAssembler& a) { a.op(11, 0); }, 0,
       [](const AnmVm& vm) {
         EXPECT_EQ(vm.scale[1], -1.0f);
         EXPECT_TRUE(vm.flags & anm_flag::FLIP_Y);
       }},
  });
}

// An interpolation takes its first step in the frame that starts it, so op 17 over 4 frames
// towards 10 is at 5 after the start and one extra frame. Ops 32, 35 and 36 take duration and
// easing mode first, while 17, 18, 19 and 29 take the duration last.
TEST(AnmOps, Motion) {
  run_cases({
      {"op 6 places the VM", [](AnmAssembler& a) { a.op(6, 0, {1.0f, 2.0f, 3.0f}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.position, (std::array<float, 3>{1, 2, 3})); }},
      {"op 6 writes position2 while op 24 is on",
       [](AnmAssembler& a) { a.op(24, 0, {1}).op(6, 0, {1.0f, 2.0f, 3.0f}).op(17, 0, {9.0f, 0.0f, 0.0f, 1}); }, 0,
       [](const AnmVm& vm) {
         // Op 24 redirects the direct placement and the interpolation alike: op 17 with duration 1
         // takes position2 from 1, 2, 3 to 9, 0, 0 in one step, and position is left alone.
         EXPECT_EQ(vm.position, (std::array<float, 3>{0, 0, 0}));
         EXPECT_EQ(vm.position2, (std::array<float, 3>{9, 0, 0}));
       }},
      {"op 17 moves linearly", [](AnmAssembler& a) { a.op(17, 0, {10.0f, 20.0f, 0.0f, 4}); }, 1,
       [](const AnmVm& vm) { EXPECT_EQ(vm.position, (std::array<float, 3>{5, 10, 0})); }},
      {"op 18 eases out (mode 4)", [](AnmAssembler& a) { a.op(18, 0, {100.0f, 0.0f, 0.0f, 2}); }, 0,
       [](const AnmVm& vm) {
         // Halfway in time, mode 4 covers 1 - 0.5 * 0.5 = 0.75 of the distance. Mode 6 in the next
         // case uses the fourth power, 1 - 0.0625 = 0.9375.
         EXPECT_EQ(vm.position[0], 75.0f);
         EXPECT_EQ(vm.interp_modes[0], 4);
       }},
      {"op 19 eases out (mode 6)", [](AnmAssembler& a) { a.op(19, 0, {100.0f, 0.0f, 0.0f, 2}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.position[0], 93.75f); }},
      {"op 32 with duration 0 stores the target but never moves",
       [](AnmAssembler& a) { a.op(6, 0, {1.0f, 1.0f, 1.0f}).op(32, 0, {0, 0, 5.0f, 6.0f, 7.0f}); }, 3,
       [](const AnmVm& vm) {
         // A duration of 0 is not an immediate move. A script that wants one uses duration 1, as
         // the next case shows.
         EXPECT_EQ(vm.position, (std::array<float, 3>{1, 1, 1}));
         EXPECT_EQ(vm.pos_to, (std::array<float, 3>{5, 6, 7}));
       }},
      {"op 32 with duration 1 arrives at the end of the frame",
       [](AnmAssembler& a) { a.op(32, 0, {1, 0, 5.0f, 6.0f, 7.0f}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.position, (std::array<float, 3>{5, 6, 7})); }},
      {"op 12 stores the rotation unnormalised", [](AnmAssembler& a) { a.op(12, 0, {10.0f, 0.0f, -7.0f}); }, 2,
       [](const AnmVm& vm) {
         // Angles are brought into range when a spin or a rotation target moves them, not when
         // they are set, so 10 and -7 outlast two more frames although both lie beyond pi.
         EXPECT_EQ(vm.rotation, (std::array<float, 3>{10, 0, -7}));
         EXPECT_TRUE(vm.flags & anm_flag::ROTATION_CHANGED);
       }},
      {"op 13 spins", [](AnmAssembler& a) { a.op(13, 0, {0.5f, 0.0f, 0.25f}); }, 1,
       [](const AnmVm& vm) { EXPECT_EQ(vm.rotation, (std::array<float, 3>{1.0f, 0, 0.5f})); }},
      {"op 35 rotates to a target, normalised",
       [](AnmAssembler& a) { a.op(35, 0, {2, 0, 0.0f, 0.0f, 8.0f}); }, 0,
       [](const AnmVm& vm) {
         // Halfway to 8 is 4, which is above pi and loses one full turn. The target has to stay 8,
         // because reducing it as well would change the path.
         EXPECT_EQ(vm.rotation[2], 4.0f - 2 * ANM_PI);
         EXPECT_EQ(vm.rot_to[2], 8.0f);
       }},
      {"op 7 scales", [](AnmAssembler& a) { a.op(7, 0, {2.0f, 0.5f}); }, 0,
       [](const AnmVm& vm) {
         // Scale starts at 1, 1, and the cases below build on that. Op 14 adds 0.5 twice and
         // reaches 2; op 36 in mode 1 covers 0.5 * 0.5 of the way from 1 to 3 and gives 1.5.
         EXPECT_EQ(vm.scale, (std::array<float, 2>{2.0f, 0.5f}));
         EXPECT_TRUE(vm.flags & anm_flag::SCALE_CHANGED);
       }},
      {"op 14 grows the scale every frame", [](AnmAssembler& a) { a.op(14, 0, {0.5f, -0.25f}); }, 1,
       [](const AnmVm& vm) { EXPECT_EQ(vm.scale, (std::array<float, 2>{2.0f, 0.5f})); }},
      {"op 29 scales linearly", [](AnmAssembler& a) { a.op(29, 0, {3.0f, 5.0f, 2}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.scale, (std::array<float, 2>{2.0f, 3.0f})); }},
      {"op 36 scales with an easing", [](AnmAssembler& a) { a.op(36, 0, {2, 1, 3.0f, 5.0f}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.scale, (std::array<float, 2>{1.5f, 2.0f})); }},
      {"a new start replaces a running interpolation",
       [](AnmAssembler& a) { a.op(17, 0, {100.0f, 0.0f, 0.0f, 10}).op(79, 0, {2}).op(17, 0, {0.0f, 0.0f, 0.0f, 1}); },
       2, [](const AnmVm& vm) { EXPECT_EQ(vm.position[0], 0.0f); }},
  });
}

// Colours hold alpha, red, green and blue from the high byte down. Channels are cut to their low
// byte, not clamped, so 300 becomes 0x2C, and fades drop the fraction: 127.5 is stored as 0x7F. In
// the first op 33 case, after one of four steps, red is 191.25 or 0xBF, green is 216.25 or 0xD8,
// and the blue target 0x1FF counts as 0xFF.
TEST(AnmOps, Colour) {
  run_cases({
      {"op 8 keeps the low byte of alpha", [](AnmAssembler& a) { a.op(8, 0, {300}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.color, 0x2CFFFFFFu); }},
      {"op 9 keeps the low bytes of each channel", [](AnmAssembler& a) { a.op(9, 0, {257, 258, 259}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.color, 0xFF010203u); }},
      {"op 15 fades alpha linearly", [](AnmAssembler& a) { a.op(15, 0, {0, 2}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.color, 0x7FFFFFFFu); }},
      {"op 33 fades the colour, alpha untouched",
       [](AnmAssembler& a) { a.op(8, 0, {0x40}).op(33, 0, {4, 0, 0, 100, 0x1FF}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.color, 0x40BFD8FFu); }},
      {"op 33 and op 34 run side by side",
       [](AnmAssembler& a) { a.op(33, 0, {2, 0, 0, 0, 0}).op(34, 0, {2, 0, 0}); }, 1,
       [](const AnmVm& vm) { EXPECT_EQ(vm.color, 0x00000000u); }},
      {"op 84 and 85 set color2", [](AnmAssembler& a) { a.op(84, 0, {1, 2, 3}).op(85, 0, {0x104}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.color2, 0x04010203u); }},
      {"op 86 and 87 fade color2",
       [](AnmAssembler& a) { a.op(86, 0, {2, 0, 200, 100, 50}).op(87, 0, {2, 0, 255}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.color2, 0x7F643219u); }},
  });
}

// A wrap is a single step of 1, not a full remainder, so 2.5 becomes 1.5 in op 26 and 0.5 in the
// frame step. Scroll speeds already count in the start frame: three steps of -0.25 wrap once and
// end at 0.25.
TEST(AnmOps, TextureScroll) {
  run_cases({
      {"op 26 wraps past 1", [](AnmAssembler& a) { a.op(26, 0, {0.75f}).op(26, 0, {0.5f}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.uv_offset[0], 0.25f); }},
      {"op 27 wraps below 0", [](AnmAssembler& a) { a.op(27, 0, {-0.25f}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.uv_offset[1], 0.75f); }},
      {"op 26 and the frame step each wrap once", [](AnmAssembler& a) { a.op(26, 0, {2.5f}); }, 0,
       [](const AnmVm& vm) { EXPECT_EQ(vm.uv_offset[0], 0.5f); }},
      {"op 80 and 81 scroll every frame at any speed",
       [](AnmAssembler& a) { a.op(80, 0, {0.5f}).op(81, 0, {-0.25f}); }, 2,
       [](const AnmVm& vm) { EXPECT_EQ(vm.uv_offset, (std::array<float, 2>{0.5f, 0.25f})); }},
  });
}

// Overflow wraps, so INT_MAX * 2 is -2. Division truncates toward zero and the remainder takes the
// sign of the dividend. A zero divisor and INT_MIN by -1 give 0, where the plain C++ operators
// would be undefined.
TEST(AnmOps, IntegerArithmetic) {
  struct Arith {
    std::uint16_t op;
    std::vector<testing::AnmValue> args;
    std::int32_t result;
  };
  const Arith rows[] = {
      {37, {I1, 9}, 9},          {39, {I1, 7}, 14},          {41, {I1, 10}, -3},
      {43, {I1, 3}, 21},         {45, {I1, 2}, 3},           {45, {I1, 0}, 0},
      {47, {I1, 4}, 3},          {47, {I1, 0}, 0},           {49, {I1, 7, 3}, 10},
      {51, {I1, 3, 7}, -4},      {53, {I1, INT_MAX, 2}, -2}, {55, {I1, 1, -3}, 0},
      {55, {I1, -7, 2}, -3},     {55, {I1, INT_MIN, -1}, 0}, {57, {I1, 7, 3}, 1},
      {57, {I1, -7, 3}, -1},     {57, {I1, INT_MIN, -1}, 0}, {57, {I1, 7, 0}, 0},
      {49, {I1, INT_MAX, 1}, INT_MIN},
      {37, {I1, I0}, 7},  // an operand naming a variable
      {37, {I1, F0I}, 2},  // a float variable, truncated
  };
  std::vector<Case> cases;
  for (const Arith& r : rows) {
    cases.push_back({"op " + std::to_string(r.op),
                     [r](AnmAssembler& a) {
                       // Sets up the same variables for every row, so a row lists just the
                       // instruction under test. F0 serves the last row, where its id written as
                       // an integer reads 2.75 and yields 2.
                       a.op(37, 0, {I0, 7}).op(37, 0, {I1, 7}).op(38, 0, {F0, 2.75f}).op(r.op, 0, r.args);
                     },
                     0, [r](const AnmVm& vm) { EXPECT_EQ(vm.int_vars[1], r.result); }});
  }
  run_cases(cases);
}

// F1 starts at 2. Unlike the integer opcodes, division by zero yields infinity, and the integer
// variable in the last row is converted by value, not by its bits.
TEST(AnmOps, FloatArithmetic) {
  const float inf = INFINITY;
  struct Arith {
    std::uint16_t op;
    std::vector<testing::AnmValue> args;
    float result;
  };
  const Arith rows[] = {
      {38, {F1, 1.5f}, 1.5f},    {40, {F1, 1.5f}, 3.5f},      {42, {F1, 0.5f}, 1.5f},
      {44, {F1, 1.5f}, 3.0f},    {46, {F1, 4.0f}, 0.5f},      {46, {F1, 0.0f}, inf},
      {48, {F1, 0.75f}, 0.5f},   {50, {F1, 1.0f, 2.5f}, 3.5f}, {52, {F1, 1.0f, 2.5f}, -1.5f},
      {54, {F1, 1.5f, 3.0f}, 4.5f}, {56, {F1, 1.0f, 4.0f}, 0.25f}, {58, {F1, -7.0f, 3.0f}, -1.0f},
      {38, {F1, I4F}, -3.0f},  // an integer variable as a float operand
  };
  std::vector<Case> cases;
  for (const Arith& r : rows) {
    cases.push_back({"op " + std::to_string(r.op),
                     [r](AnmAssembler& a) { a.op(37, 0, {I4, -3}).op(38, 0, {F1, 2.0f}).op(r.op, 0, r.args); }, 0,
                     [r](const AnmVm& vm) { EXPECT_EQ(vm.float_vars[1], r.result); }});
  }
  run_cases(cases);
  // These cases stand apart from the table because NaN is not equal to itself, so an EXPECT_EQ on
  // the result could not pass.
  run_cases({{"float mod by zero is NaN", [](AnmAssembler& a) { a.op(38, 0, {F1, 2.0f}).op(48, 0, {F1, 0.0f}); }, 0,
              [](const AnmVm& vm) { EXPECT_TRUE(std::isnan(vm.float_vars[1])); }},
             {"a float variable beyond the integer range saturates",
              [](AnmAssembler& a) { a.op(38, 0, {F0, 1e20f}).op(37, 0, {I0, F0I}).op(38, 0, {F1, NAN}).op(37, 0, {I1, AnmVar{10005}}); },
              0,
              [](const AnmVm& vm) {
                // A plain cast of 1e20 or NaN to an integer is undefined in C++, so the conversion
                // has to settle both: the upper limit for a value that is too large, 0 for NaN.
                EXPECT_EQ(vm.int_vars[0], INT_MAX);
                EXPECT_EQ(vm.int_vars[1], 0);
              }}});
}

// When the destination is a plain number, the script itself is the storage: the opcode reads the
// operand at byte 8, just after the header, and writes the result there. Loaded script bytes are
// therefore changing state, and a later pass sees what an earlier one stored.
TEST(AnmOps, LiteralDestinationsAreWrittenBack) {
  AnmWorld w;
  // [0] 39 (5, 7), [16] wait 1, [28] jump to 0, time 0.
  AnmVm vm = w.start_script(AnmAssembler().op(39, 0, {5, 7}).op(79, 0, {1}).op(4, 0, {0, 0}).take());
  EXPECT_EQ(literal_at(w.script_bytes(), 8), 12);
  w.run(vm);
  // One more run gets past the wait, jumps to 0 and adds 7 to the stored 12.
  EXPECT_EQ(literal_at(w.script_bytes(), 8), 19);
  // An integer instruction naming a float variable writes its literal.
  AnmVm f = w.start_script(AnmAssembler().op(39, 0, {F0I, 1}).op(20, 0).take());
  // The id 10004 is treated as the number to add to, so it becomes 10005 and F0 keeps its 0.
  EXPECT_EQ(literal_at(w.script_bytes(), 8), 10005);
  EXPECT_EQ(f.float_vars[0], 0.0f);
  // A float literal keeps its bits.
  AnmVm g = w.start_script(AnmAssembler().op(40, 0, {1.5f, 1.0f}).op(20, 0).take());
  float stored;
  std::memcpy(&stored, w.script_bytes().data() + 8, 4);
  EXPECT_EQ(stored, 2.5f);
  // A loop counter written as a literal counts down in the script.
  AnmVm loop = w.start_script(AnmAssembler().op(5, 0, {3, 0, 0}).op(20, 0).take());
  // The jump leads back to op 5 itself, so 3, 2, 1, 0 pass within the starting frame.
  EXPECT_EQ(literal_at(w.script_bytes(), 8), 0);
  (void)g;
  (void)loop;
}

// A second generator with the same seed predicts the results, which checks the number and order of
// draws as well as the values.
TEST(AnmOps, RandomNumbers) {
  for (const std::uint16_t seed : {0x0000, 0x1234, 0xBEEF}) {
    AnmWorld w;
    w.rng.state = seed;
    GameRng expect;
    expect.state = seed;
    // Puts the first 16-bit draw in the high half. It is stored before the second call because C++
    // does not fix the order of two calls within one expression.
    const auto draw = [&expect] {
      const std::uint32_t hi = expect.next_u16();
      return hi * 65536u + expect.next_u16();
    };
    const std::uint32_t r1 = draw();
    const std::uint32_t r2 = draw();
    AnmVm vm = w.start_script(AnmAssembler()
                                  .op(59, 0, {I0, 1000})
                                  .op(60, 0, {F0, 2.0f})
                                  .op(59, 0, {I1, 0})
                                  .op(20, 0)
                                  .take());
    EXPECT_EQ(vm.int_vars[0], static_cast<std::int32_t>(r1 % 1000u));
    // Converting to float comes first and rounds, so the expectation has to follow the same order
    // to match exactly.
    EXPECT_EQ(vm.float_vars[0], static_cast<float>(r2) * 0x1p-32f * 2.0f);
    EXPECT_EQ(vm.int_vars[1], 0);
    // Two 32-bit numbers take two 16-bit draws each.
    EXPECT_EQ(w.rng.draws, 4u) << "a range of 0 draws nothing";
  }
  // The largest draw reaches the range itself in single precision.
  EXPECT_EQ(static_cast<float>(0xFFFFFFFFu) * 0x1p-32f * 2.0f, 2.0f);
  // The remainder is unsigned: a negative range is a large one.
  AnmWorld w;
  // Read as unsigned, -1 is 4294967295, so the remainder leaves nearly every draw as it is. A
  // signed remainder by -1 would be 0.
  AnmVm vm = w.start_script(AnmAssembler().op(59, 0, {I0, -1}).op(20, 0).take());
  EXPECT_NE(vm.int_vars[0], 0);
}

// Expected values are computed in double and rounded to float once. The comparison is exact, so a
// float version of a function that differs in the last bit would fail.
TEST(AnmOps, Trigonometry) {
  const auto f = [](double v) { return static_cast<float>(v); };
  struct Trig {
    std::uint16_t op;
    float in, out;
  };
  const Trig rows[] = {
      {61, 1.0f, f(std::sin(1.0))},  {62, 1.0f, f(std::cos(1.0))},  {63, 0.5f, f(std::tan(0.5))},
      {64, 0.5f, f(std::acos(0.5))}, {65, 2.0f, f(std::atan(2.0))}, {66, 4.0f, 4.0f - 2 * ANM_PI},
  };
  std::vector<Case> cases;
  for (const Trig& t : rows) {
    cases.push_back({"op " + std::to_string(t.op),
                     [t](AnmAssembler& a) {
                       a.op(38, 0, {F0, t.in});
                       // Op 66 normalises its single operand in place; the others take a
                       // destination and a source, here the same variable.
                       if (t.op == 66) a.op(66, 0, {F0});
                       else a.op(t.op, 0, {F0, F0});
                     },
                     0, [t](const AnmVm& vm) { EXPECT_EQ(vm.float_vars[0], t.out); }});
  }
  cases.push_back({"op 64 outside [-1, 1] is NaN", [](AnmAssembler& a) { a.op(64, 0, {F0, 2.0f}); }, 0,
                   [](const AnmVm& vm) { EXPECT_TRUE(std::isnan(vm.float_vars[0])); }});
  run_cases(cases);
}

}  // namespace
}  // namespace velk::core::test
