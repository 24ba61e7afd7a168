// The VM record, script start and the interpreter loop: timing, interrupts,
// stop paths, game speed, easings and angle normalisation.
#include <cmath>

#include "anm_fixture.hpp"

namespace velk::core::test {
namespace {

// Pins the record as constructed, which is also what set_script leaves after a bad reference.
// Scale and colour are 0 here, while reset sets them to 1 and opaque white.
TEST(AnmVm, ClearedRecordDrawsNothing) {
  const AnmVm vm;
  EXPECT_FALSE(vm.script);
  EXPECT_FALSE(vm.pc);
  EXPECT_EQ(vm.matrix, MAT4_IDENTITY);
  // The -999 means that a record filled with zero bytes is not equal to a cleared one, which
  // matters to the tests that compare with AnmVm{}.
  EXPECT_EQ(vm.time, (AnmTimer{-999, 0.0f, 0}));
  EXPECT_EQ(vm.wait_timer, AnmTimer::unset());
  EXPECT_EQ(vm.return_time, AnmTimer::unset());
  EXPECT_EQ(vm.scale, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(vm.color, 0u);
  EXPECT_EQ(vm.flags, 0u);
  EXPECT_EQ(vm.owner_tag, 0) << "every other field zero, the owner's tag too";
}

// reset keeps what places and identifies the VM and returns what a script changes, such as
// variables and colours, to its starting values. The flags become 7, the three lowest bits.
TEST(AnmVm, ResetKeepsPlaceSpriteAndSlot) {
  AnmVm vm;
  vm.position = {100, 50, 0};
  vm.sprite = 4;
  vm.slot = 6;
  vm.owner_tag = 9;
  vm.color2 = 0x12345678;
  vm.int_vars[2] = 5;
  vm.reset();
  EXPECT_EQ(vm.position, (std::array<float, 3>{100, 50, 0}));
  EXPECT_EQ(vm.sprite, 4);
  EXPECT_EQ(vm.slot, 6);
  EXPECT_EQ(vm.owner_tag, 9);
  EXPECT_EQ(vm.scale, (std::array<float, 2>{1, 1}));
  EXPECT_EQ(vm.color, 0xFFFFFFFFu);
  EXPECT_EQ(vm.color2, 0u);
  EXPECT_EQ(vm.flags, 7u);
  EXPECT_EQ(vm.int_vars[2], 0);
}

// Only index 0 of slot 3 exists. The other references name an empty slot, an index past the
// scripts or a slot number out of range, up to the largest 64-bit value.
TEST(AnmVm, SetScriptWithBadReferenceLeavesClearedRecord) {
  AnmWorld w;
  w.load_scripts(3, {AnmAssembler().op(3, 0, {0}).end(9).take()});
  const struct {
    std::uint64_t slot, index;
  } cases[] = {{25, 0}, {4, 0}, {3, 1}, {~0ull, 0}};
  for (const auto& c : cases) {
    AnmVm vm;
    // Set beforehand to show that a failed start wipes the position too, which reset alone would
    // keep.
    vm.position = {1, 2, 3};
    vm.set_script(w.manager, w.rng, c.slot, c.index);
    EXPECT_EQ(vm, AnmVm{}) << c.slot << "/" << c.index;
  }
}

TEST(AnmVm, SetScriptRunsTheTimeZeroInstructionsAtOnce) {
  AnmWorld w;
  w.load_scripts(3, {AnmAssembler().op(3, 0, {2}).op(9, 1, {1, 2, 3}).end(9).take()});
  AnmVm vm;
  vm.flags = anm_flag::FLIP_X | anm_flag::FLIP_Y;
  vm.set_script(w.manager, w.rng, 3, 0);
  EXPECT_TRUE(vm.flags & anm_flag::VISIBLE);
  EXPECT_FALSE(vm.flags & (anm_flag::FLIP_X | anm_flag::FLIP_Y));
  EXPECT_EQ(vm.sprite, 2);
  EXPECT_EQ(vm.sprite_size, (std::array<float, 2>{16, 10}));
  EXPECT_EQ(vm.slot, 3);
  EXPECT_EQ(vm.color, 0xFFFFFFFFu);  // the time-1 instruction has not run
  // The clock moves on after the instructions have run, so it already shows 1, and the counter
  // rests on the op 9 that starts behind the 12 bytes of op 3.
  EXPECT_EQ(vm.time.current, 1);
  EXPECT_EQ(vm.pc, 12u);
}

// Starting the script is the run for time 0, so the first run call is time 1, and the instruction
// for time 2 needs the second call. Two more calls cover times 3 and 4, and the next reaches 5.
TEST(AnmVm, InstructionsRunWhenTheirTimeComes) {
  AnmWorld w;
  AnmVm vm = w.start_script(AnmAssembler()
                                .op(37, 0, {AnmVar{10000}, 1})
                                .op(37, 2, {AnmVar{10001}, 1})
                                .op(37, 5, {AnmVar{10002}, 1})
                                .end(100)
                                .take());
  EXPECT_EQ(vm.int_vars, (std::array<std::int32_t, 6>{1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(vm.time.current, 1);
  w.run(vm);
  EXPECT_EQ(vm.int_vars[1], 0);
  w.run(vm);
  EXPECT_EQ(vm.int_vars[1], 1);
  w.run(vm, 2);
  EXPECT_EQ(vm.int_vars[2], 0);
  w.run(vm);
  EXPECT_EQ(vm.int_vars[2], 1);
}

// A script can end by an instruction or by lack of bytes. The end marker and op 1 hide the VM,
// while op 2 and the two cases without an ending instruction leave it visible.
TEST(AnmVm, ScriptEndsOnEndMarkerMissingBytesAndRunningOff) {
  AnmWorld w;
  Bytes cut = AnmAssembler().op(3, 0, {0}).op(37, 0, {AnmVar{10000}, 4}).take();
  // Takes two bytes off the last operand, so the instruction claims more than the script holds and
  // must not run.
  cut.resize(cut.size() - 2);
  const struct {
    const char* name;
    Bytes script;
    bool visible;
  } cases[] = {
      {"end marker hides", AnmAssembler().op(3, 0, {0}).end().take(), false},
      {"op 1 hides", AnmAssembler().op(3, 0, {0}).op(1, 0).take(), false},
      {"op 2 keeps visibility", AnmAssembler().op(3, 0, {0}).op(2, 0).take(), true},
      {"instruction past the end", cut, true},
      {"running off the last instruction", AnmAssembler().op(3, 0, {0}).take(), true},
  };
  for (const auto& c : cases) {
    AnmVm vm = w.start_script(c.script);
    // The script reference outlasts the end, so an empty counter, not an empty reference, marks a
    // VM that has finished.
    EXPECT_TRUE(vm.script) << c.name;
    EXPECT_FALSE(vm.pc) << c.name;
    EXPECT_EQ((vm.flags & anm_flag::VISIBLE) != 0, c.visible) << c.name;
    EXPECT_TRUE(w.run(vm)) << c.name;
  }
}

// The result of run tells the two apart: true for a VM that has ended, false for one that is
// paused.
TEST(AnmVm, EndedOrPausedVmReportsWithoutChanging) {
  AnmWorld w;
  AnmVm ended = w.start_script(AnmAssembler().op(2, 0).take());
  EXPECT_TRUE(w.run(ended));
  // The spin would change the rotation in each frame, so the comparison below would notice if the
  // pause let motion through.
  AnmVm paused = w.start_script(AnmAssembler().op(13, 0, {0.0f, 0.0f, 1.0f}).end(50).take());
  paused.flags |= anm_flag::PAUSED;
  const AnmVm before = paused;
  EXPECT_FALSE(w.run(paused, 5));
  EXPECT_EQ(paused, before);
  // A VM whose slot went away ends as soon as it runs.
  AnmVm orphan = w.start_script(AnmAssembler().op(0, 0).end(50).take());
  w.manager.unload(w.draw_list, 0);
  EXPECT_TRUE(w.run(orphan));
  EXPECT_FALSE(orphan.pc);
}

// The cap turns an endless loop within one frame into an ended VM, so a bad script cannot hang the
// game.
TEST(AnmVm, ScriptThatNeverWaitsIsEndedAtTheCap) {
  AnmWorld w;
  // A jump to itself at time 0 never leaves the frame.
  AnmVm vm = w.start_script(AnmAssembler().op(4, 0, {0, 0}).take());
  EXPECT_FALSE(vm.pc);
  EXPECT_TRUE(vm.script);
}

// The interpreter has to step over 12 bytes for the first instruction and 8 for the second. Wrong
// steps would miss the assignment that follows.
TEST(AnmVm, UnknownOpcodesAreSkipped) {
  AnmWorld w;
  AnmVm vm = w.start_script(
      AnmAssembler().op(90, 0, {1}).op(0xFFFE, 0).op(37, 0, {AnmVar{10000}, 3}).end(9).take());
  EXPECT_EQ(vm.int_vars[0], 3);
  EXPECT_TRUE(vm.pc);
}

TEST(AnmVm, WaitForInterruptFreezesTheClock) {
  AnmWorld w;
  AnmVm vm = w.start_script(AnmAssembler().op(3, 0, {0}).op(23, 3).end(50).take());
  // Start leaves the clock at 1, so the third run meets the wait at time 3. Op 23 also hides the
  // VM, unlike op 20, which the viewer scripts use while visible.
  w.run(vm, 3);
  EXPECT_EQ(vm.time.current, 3);
  EXPECT_TRUE(vm.flags & anm_flag::WAITING_INTERRUPT);
  EXPECT_FALSE(vm.flags & anm_flag::VISIBLE);
  w.run(vm, 10);
  EXPECT_EQ(vm.time.current, 3);
  // The counter stays on the wait, which starts at byte 12, so each run meets the same instruction
  // again.
  EXPECT_EQ(vm.pc, 12u);
  // With the speed just restored a stopped frame loses one more, which puts
  // the wait out of reach for a frame and lets the clock catch up again.
  w.manager.speed_restored = 1;
  w.run(vm);
  EXPECT_EQ(vm.time.current, 2);
  w.run(vm);
  EXPECT_EQ(vm.time.current, 3);
}

// Starting the script counts as the first of the three held frames, two runs make up the rest, and
// the third run goes on. The clock stands at 0 throughout and moves to 1 in the frame that is
// released.
TEST(AnmVm, WaitHoldsTheNextInstructionForItsFrames) {
  AnmWorld w;
  AnmVm vm = w.start_script(AnmAssembler().op(79, 0, {3}).op(37, 0, {AnmVar{10000}, 1}).end(50).take());
  EXPECT_EQ(vm.time.current, 0);
  w.run(vm, 2);
  EXPECT_EQ(vm.int_vars[0], 0);
  EXPECT_EQ(vm.time.current, 0);
  w.run(vm);
  EXPECT_EQ(vm.int_vars[0], 1);
  // The timer has to return to unset so that the next wait starts a count of its own.
  EXPECT_EQ(vm.wait_timer, AnmTimer::unset());
  EXPECT_EQ(vm.time.current, 1);
  // A wait of 0 frames falls straight through.
  AnmVm zero = w.start_script(AnmAssembler().op(79, 0, {0}).op(37, 0, {AnmVar{10000}, 1}).end(50).take());
  EXPECT_EQ(zero.int_vars[0], 1);
}

// Labels: 21(-1) at A, 21(-1) at A2, 21(5) at B; each handler stores its mark in I0.
Bytes labelled_script() {
  AnmAssembler a;
  a.op(20, 0);                                                        // 0
  a.op(21, 0, {-1}).op(37, 0, {AnmVar{10000}, 1}).op(20, 0);          // 8
  a.op(21, 0, {-1}).op(37, 0, {AnmVar{10000}, 2}).op(89, 0);          // 44
  a.op(21, 0, {5}).op(37, 0, {AnmVar{10000}, 5}).op(20, 0);           // 80
  return a.end(50).take();
}

// An exact match takes the first label with that number, so -1 finds the handler at 8. A number
// without a label falls back to the last -1 label, so 7 finds the one at 44.
TEST(AnmVm, InterruptsFindTheirLabel) {
  const struct {
    std::int16_t interrupt;
    std::int32_t mark;
    std::uint32_t pc;
  } cases[] = {{5, 5, 108}, {7, 2, 8}, {-1, 1, 36}};
  for (const auto& c : cases) {
    AnmWorld w;
    AnmVm vm = w.start_script(labelled_script());
    w.run(vm, 3);
    vm.pending_interrupt = c.interrupt;
    // Hides the VM first, to show that taking an interrupt makes it visible again.
    vm.flags &= ~anm_flag::VISIBLE;
    w.run(vm);
    EXPECT_EQ(vm.int_vars[0], c.mark) << c.interrupt;
    EXPECT_EQ(vm.pending_interrupt, 0);
    EXPECT_TRUE(vm.flags & anm_flag::VISIBLE);
    // The saved return point is the wait at byte 0, where the VM stood.
    EXPECT_EQ(vm.return_pc, 0u);
    EXPECT_EQ(vm.return_time.current, 0) << "the clock frozen at the wait";
    // The handler for 7 ends in op 89, which puts the counter back at the wait; the next test
    // checks that.
    if (c.interrupt != 7) {
      EXPECT_EQ(vm.pc, c.pc) << c.interrupt;
    }
  }
}

// Op 89 restores the saved counter and clock, so the VM waits again in the same frame and the
// handler does not run twice.
TEST(AnmVm, ReturnFromInterruptResumesTheWait) {
  AnmWorld w;
  AnmVm vm = w.start_script(labelled_script());
  w.run(vm, 3);
  vm.pending_interrupt = 7;  // the last -1 label, whose handler returns at once
  w.run(vm);
  EXPECT_EQ(vm.int_vars[0], 2);
  EXPECT_EQ(vm.pc, 0u);
  EXPECT_EQ(vm.time.current, 0) << "restored, frozen at the wait";
  EXPECT_TRUE(vm.flags & anm_flag::WAITING_INTERRUPT);
  w.run(vm, 3);
  EXPECT_EQ(vm.time.current, 0);
  EXPECT_EQ(vm.int_vars[0], 2);
}

// Reaching label 3 in normal flow runs straight through it. Interrupt 7 has neither a label of its
// own nor a -1 to fall back on, so nothing is saved, and the frame costs the clock one step.
TEST(AnmVm, InterruptWithoutLabelIsDroppedAndFreezesTheFrame) {
  AnmWorld w;
  AnmVm vm = w.start_script(AnmAssembler().op(21, 0, {3}).op(37, 0, {AnmVar{10000}, 1}).end(50).take());
  EXPECT_EQ(vm.int_vars[0], 1);
  const std::int32_t clock = vm.time.current;
  const auto pc = vm.pc;
  vm.pending_interrupt = 7;
  w.run(vm);
  EXPECT_EQ(vm.pending_interrupt, 0);
  EXPECT_EQ(vm.time.current, clock);
  EXPECT_EQ(vm.pc, pc);
  EXPECT_FALSE(vm.return_pc);
}

// A call adds the game speed to the fraction, and the clock moves when the fraction reaches 1.
// Start and 18 runs make 19 calls or 9.5 frames, so the motion over 10 frames stands at 95.
TEST(AnmVm, HalfSpeedAdvancesTheClockEveryOtherCall) {
  AnmWorld w;
  w.manager.speed = 0.5f;
  AnmVm vm = w.start_script(AnmAssembler().op(17, 0, {100.0f, 0.0f, 0.0f, 10}).end(500).take());
  EXPECT_EQ(vm.time.current, 0);
  EXPECT_EQ(vm.time.frame_fraction, 0.5f);
  w.run(vm);
  EXPECT_EQ(vm.time.current, 1);
  w.run(vm, 17);  // 19 calls with set_script's own
  EXPECT_FLOAT_EQ(vm.position[0], 95.0f);
  EXPECT_GT(vm.interp_ends[anm_interp::POSITION].current, 0);
  w.run(vm);
  EXPECT_EQ(vm.position[0], 100.0f) << "20 calls for 10 frames";
  // A finished interpolation clears its end timer, which marks that it no longer runs.
  EXPECT_EQ(vm.interp_ends[anm_interp::POSITION], AnmTimer::unset());
}

// One of four frames gives t = 0.25. Modes 1 to 3 raise t to the second, third and fourth power;
// modes 4 to 6 do the same with 1 - t and subtract from 1, so mode 4 gives 1 - 0.5625 = 0.4375.
// Mode 7 behaves as linear here.
TEST(AnmVm, EasingsShapeTheInterpolation) {
  const struct {
    std::int32_t mode;
    float at_quarter;
  } cases[] = {{0, 25.0f},       {1, 6.25f},         {2, 1.5625f},     {3, 0.390625f},
               {4, 43.75f},      {5, 57.8125f},      {6, 68.359375f},  {7, 25.0f},
               {0x104, 43.75f}};  // only the low byte of the mode counts
  for (const auto& c : cases) {
    AnmWorld w;
    AnmVm vm = w.start_script(AnmAssembler().op(32, 0, {4, c.mode, 100.0f, 0.0f, 0.0f}).end(50).take());
    EXPECT_FLOAT_EQ(vm.position[0], c.at_quarter) << c.mode;
    w.run(vm, 3);
    // The last step has to land exactly on the target, whatever the curve.
    EXPECT_EQ(vm.position[0], 100.0f) << c.mode;
  }
}

// Whole turns are taken off one at a time, so 7 pi loses three and becomes pi, which is itself in
// range. For 1000, eighteen turns remove about 113.1 and leave 886.9.
TEST(AnmVm, AnglesAreNormalisedWithBoundedSteps) {
  const struct {
    float in, out;
  } cases[] = {
      {0.0f, 0.0f},
      {ANM_PI, ANM_PI},
      {4.0f, 4.0f - 2 * ANM_PI},
      {-4.0f, -4.0f + 2 * ANM_PI},
      {7.0f * ANM_PI, ANM_PI},
  };
  for (const auto& c : cases) EXPECT_NEAR(anm_normalize_angle(c.in), c.out, 1e-5f) << c.in;
  // Eighteen turns at most: a large angle stays large.
  EXPECT_NEAR(anm_normalize_angle(1000.0f), 886.9f, 0.01f);
  EXPECT_NEAR(anm_normalize_angle(-1000.0f), -886.9f, 0.01f);
  EXPECT_TRUE(std::isnan(anm_normalize_angle(NAN)));
}

TEST(AnmVm, AngularVelocityNormalisesTheRotation) {
  AnmWorld w;
  AnmVm vm = w.start_script(AnmAssembler().op(13, 0, {0.0f, 0.0f, 2.0f}).end(50).take());
  // The spin already applies in the starting frame. The next run makes 4, which exceeds pi and
  // loses one turn.
  EXPECT_EQ(vm.rotation[2], 2.0f);
  w.run(vm);
  EXPECT_FLOAT_EQ(vm.rotation[2], 4.0f - 2 * ANM_PI);
  EXPECT_TRUE(vm.flags & anm_flag::ROTATION_CHANGED);
}

// Shows that a copied VM carries everything its future depends on. The script loops through a
// random target, an easing, a spin and a wait, so a field left out of the copy would soon make the
// two differ.
TEST(AnmVm, CopiesRunOnIndependently) {
  AnmWorld w;
  AnmVm vm = w.start_script(AnmAssembler()
                                .op(3, 0, {1})
                                .op(60, 0, {AnmVar{10004, true}, 5.0f})
                                .op(32, 0, {30, 4, AnmVar{10004, true}, 10.0f, 0.0f})
                                .op(13, 0, {0.1f, 0.0f, 0.3f})
                                .op(79, 0, {5})
                                .op(4, 0, {12, 0})
                                .take());
  // Stops inside a wait and a running interpolation, so the copy has timers to carry over.
  w.run(vm, 7);
  AnmVm copy = vm;
  // The copy needs its own generator in the same state. Sharing one would let the two VMs take
  // turns at its numbers and drift apart.
  GameRng rng_copy = w.rng;
  AnmManager manager_copy = w.manager;
  for (int i = 0; i < 40; ++i) {
    w.run(vm);
    copy.run(manager_copy, rng_copy);
  }
  EXPECT_EQ(copy, vm);
  // Guards against two VMs that are equal merely because neither of them moved.
  EXPECT_NE(vm.position[0], 0.0f);
}

}  // namespace
}  // namespace velk::core::test
