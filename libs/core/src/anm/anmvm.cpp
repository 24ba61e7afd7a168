// The ANM VM record and its interpreter loop: the starting states, script
// start, one frame of a script (interrupts, the instructions whose time has
// come, stop paths), and the end-of-frame step of clocks, interpolations and
// velocities.
#include "velk/core/anm/anmvm.hpp"

#include <atomic>

#include "anm_exec.hpp"
#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"

namespace velk::core {

using namespace anm_detail;

// Sets only the fields written here. The script, pc, slot, positions and interpolation endpoints
// keep their old values, so a caller that needs those cleared has to assign a fresh AnmVm instead.
void AnmVm::reset() {
  scale_speed = {};
  uv_offset = {};
  int_vars = {};
  float_vars = {};
  uv_speed = {};
  matrix = MAT4_IDENTITY;
  rotation = {};
  angular_velocity = {};
  sprite_size = {};
  time = AnmTimer::unset();
  wait_timer = AnmTimer::unset();
  interp_timers.fill(AnmTimer::unset());
  // end_of_frame steps a channel only while its end is above zero, so clearing the ends stops the
  // interpolations left from an earlier script.
  interp_ends.fill(AnmTimer::unset());
  color = 0xFFFFFFFFu;
  color2 = 0;
  flags = anm_flag::VISIBLE | anm_flag::ENABLED | anm_flag::ROTATION_CHANGED;
  draw_mode = 0;
  layer = 0;
  pending_interrupt = 0;
  interp_modes = {};
  scale = {1.0f, 1.0f};
}

// An unloaded slot or an index past its scripts leaves a default-constructed VM. Otherwise the
// script gets its first run before this returns, so instructions already due have taken effect
// when the caller sees the VM.
void AnmVm::set_script(AnmManager& manager, GameRng& rng, std::uint64_t slot_index, std::uint64_t index) {
  const AnmSlot* s = manager.loaded(slot_index);
  if (s == nullptr || index >= s->scripts.size()) {
    *this = AnmVm{};
    return;
  }
  reset();
  slot = static_cast<std::uint16_t>(slot_index);
  // reset turns VISIBLE on, so it has to be taken off after that call. Among others, a taken
  // interrupt sets it again.
  flags &= ~(anm_flag::VISIBLE | anm_flag::FLIP_X | anm_flag::FLIP_Y);
  script = AnmScriptRef{slot_index, index};
  pc = 0;
  time = AnmTimer::unset();
  run(manager, rng);
}

namespace anm_detail {

// Takes the clock back by one frame's speed ahead of the forward step in end_of_frame, so a
// stopped script keeps its time. At speed 0.5, a time of 10 + 0.25 becomes 9 + 0.75, and adding
// 0.5 gives 10 + 0.25 again.
void freeze_clock(Exec& ex) {
  AnmTimer& t = ex.vm.time;
  if (ex.manager.speed_restored != 0) {
    t.current = base::wrapping_sub(t.current, 1);
    t.frame_fraction = 0.0f;
  }
  if (ex.speed > 0.99f) {
    t.current = base::wrapping_sub(t.current, 1);
    return;
  }
  t.previous = t.current;
  t.frame_fraction -= ex.speed;
  // The speed is 1/n, so one borrow is all a real frame needs; the bound only
  // keeps a nonsensical speed from spinning here.
  for (int i = 0; i < 64 && t.frame_fraction < 0.0f; ++i) {
    t.current = base::wrapping_sub(t.current, 1);
    t.frame_fraction += 1.0f;
  }
}

// Scans from the script's start for the opcode 21 label that carries the wanted number. The first
// exact match wins; failing that, the last label numbered 0xFFFFFFFF is used. The request is
// consumed either way, and false tells run to hold the clock for this frame.
bool take_interrupt(Exec& ex) {
  AnmVm& vm = ex.vm;
  const std::uint32_t wanted = static_cast<std::uint32_t>(static_cast<std::int32_t>(vm.pending_interrupt));
  vm.pending_interrupt = 0;
  vm.flags &= ~anm_flag::WAITING_INTERRUPT;
  const auto code = script_code(vm, ex.manager);
  if (!code) return false;
  std::optional<Instr> label;
  std::optional<Instr> any;
  std::uint64_t at = 0;
  while (true) {
    const auto in = decode(*code, at);
    // A zero size would leave the offset where it is and scan the same instruction forever.
    if (!in || in->opcode == formats::ANM_END_OPCODE || in->size == 0) break;
    if (in->opcode == 21 && in->nargs > 0) {
      const std::uint32_t n = load_u32(code->data() + in->offset + 8);
      if (n == wanted) {
        label = in;
        break;
      }
      if (n == 0xFFFFFFFFu) any = in;
    }
    at += in->size;
  }
  if (!label) label = any;
  if (!label) return false;
  // Both are saved before the jump below overwrites them, so they hold the place where the script
  // was interrupted.
  vm.return_time = vm.time;
  vm.return_pc = vm.pc;
  const std::uint32_t target = label->offset + label->size;
  vm.pc = target;
  const auto next = decode(*code, target);
  // The clock takes the time of the instruction after the label, which makes it due in this same
  // run. If nothing decodes there the time is 0, and run ends the script at its own decode.
  vm.time = AnmTimer::at(next ? next->time : 0);
  vm.flags |= anm_flag::VISIBLE;
  ex.code = *code;
  return true;
}

}  // namespace anm_detail

namespace {

// Shared by all VMs, so the instruction cap is logged once per process however many scripts hit
// it.
std::atomic<bool> g_cap_warned{false};

// Modes 1 to 3 start slowly and 4 to 6 are their mirror images: at t = 0.5 mode 1 gives 0.25 and
// mode 4 gives 0.75. Each maps 0 to 0 and 1 to 1, so an interpolation ends on its target; other
// modes are linear.
float ease(std::uint8_t mode, float t) {
  switch (mode) {
    case 1: return t * t;
    case 2: return t * t * t;
    case 3: return t * t * t * t;
    case 4: { const float u = 1.0f - t; return 1.0f - u * u; }
    case 5: { const float u = 1.0f - t; return 1.0f - u * u * u; }
    case 6: { const float u = 1.0f - t; return 1.0f - u * u * u * u; }
    default: return t;
  }
}

float lerp(float from, float to, float t) { return from + (to - from) * t; }

// One colour byte at `shift`, interpolated in float, clamped and truncated.
std::uint32_t lerp_byte(std::uint32_t from, std::uint32_t to, unsigned shift, float t) {
  const float a = static_cast<float>((from >> shift) & 0xFFu);
  const float b = static_cast<float>((to >> shift) & 0xFFu);
  float v = lerp(a, b, t);
  v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
  return static_cast<std::uint32_t>(base::saturating_cast<std::int32_t>(v)) << shift;
}

// The top byte comes from the current colour, so colour and alpha interpolations can run together
// on one word without overwriting each other.
std::uint32_t lerp_rgb(std::uint32_t base_word, std::uint32_t from, std::uint32_t to, float t) {
  return (base_word & 0xFF000000u) | lerp_byte(from, to, 16, t) | lerp_byte(from, to, 8, t) | lerp_byte(from, to, 0, t);
}

std::uint32_t lerp_alpha(std::uint32_t base_word, std::uint32_t from, std::uint32_t to, float t) {
  return (base_word & 0x00FFFFFFu) | lerp_byte(from, to, 24, t);
}

// Advances one channel and writes its value. 15 frames into 60 give t = 0.25, which mode 1 turns
// into 0.0625. Once the timer reaches the end, t stays 1, so the target is written one last time
// while the end is cleared.
void step_interp(AnmVm& vm, std::size_t i, float s) {
  AnmTimer& timer = vm.interp_timers[i];
  AnmTimer& end = vm.interp_ends[i];
  timer.step(s);
  float t = 1.0f;
  if (timer.current < end.current) {
    t = (static_cast<float>(timer.current) + timer.frame_fraction) /
        (static_cast<float>(end.current) + end.frame_fraction);
  } else {
    end = AnmTimer::unset();
  }
  t = ease(vm.interp_modes[i], t);
  switch (i) {
    case anm_interp::POSITION: {
      auto& dst = (vm.flags & anm_flag::USE_POSITION2) != 0 ? vm.position2 : vm.position;
      for (std::size_t k = 0; k < 3; ++k) dst[k] = lerp(vm.pos_from[k], vm.pos_to[k], t);
      break;
    }
    case anm_interp::COLOR: vm.color = lerp_rgb(vm.color, vm.color_from, vm.color_to, t); break;
    case anm_interp::ALPHA: vm.color = lerp_alpha(vm.color, vm.color_from, vm.color_to, t); break;
    case anm_interp::ROTATION:
      for (std::size_t k = 0; k < 3; ++k) vm.rotation[k] = anm_normalize_angle(lerp(vm.rot_from[k], vm.rot_to[k], t));
      vm.flags |= anm_flag::ROTATION_CHANGED;
      break;
    case anm_interp::SCALE:
      for (std::size_t k = 0; k < 2; ++k) vm.scale[k] = lerp(vm.scale_from[k], vm.scale_to[k], t);
      vm.flags |= anm_flag::SCALE_CHANGED;
      break;
    case anm_interp::COLOR2: vm.color2 = lerp_rgb(vm.color2, vm.color2_from, vm.color2_to, t); break;
    case anm_interp::ALPHA2: vm.color2 = lerp_alpha(vm.color2, vm.color2_from, vm.color2_to, t); break;
    default: break;
  }
}

// Shifts by one at most: 1.25 becomes 0.25 and -0.25 becomes 0.75. The result stays in range only
// while a frame's scroll is smaller than 1.
float wrap_uv(float v) {
  if (v >= 1.0f) return v - 1.0f;
  if (v < 0.0f) return v + 1.0f;
  return v;
}

// The order matters. A rotation interpolation runs after the angular velocity and overwrites its
// result, while scale speed is added on top of an interpolated scale. UV scrolling is applied per
// call and does not use the speed s.
void end_of_frame(AnmVm& vm, AnmManager& manager, float s) {
  for (std::size_t k = 0; k < 3; ++k) {
    if (vm.angular_velocity[k] != 0.0f) {
      vm.rotation[k] = anm_normalize_angle(vm.rotation[k] + vm.angular_velocity[k] * s);
      vm.flags |= anm_flag::ROTATION_CHANGED;
    }
  }
  for (std::size_t i = 0; i < anm_interp::COUNT; ++i) {
    if (vm.interp_ends[i].current > 0) step_interp(vm, i, s);
  }
  if (vm.scale_speed[1] != 0.0f) {
    vm.scale[1] += vm.scale_speed[1] * s;
    vm.flags |= anm_flag::SCALE_CHANGED;
  }
  if (vm.scale_speed[0] != 0.0f) {
    vm.scale[0] += vm.scale_speed[0] * s;
    vm.flags |= anm_flag::ROTATION_CHANGED | anm_flag::SCALE_CHANGED;
  }
  vm.uv_offset[0] = wrap_uv(vm.uv_offset[0] + vm.uv_speed[0]);
  vm.uv_offset[1] = wrap_uv(vm.uv_offset[1] + vm.uv_speed[1]);
  vm.time.step(s);
  manager.vm_updates += 1;
}

}  // namespace

// Returns true once the script has ended or if none was started, and false while it is alive. A
// paused VM leaves before end_of_frame, so its clock, interpolations and velocities all stand
// still.
bool AnmVm::run(AnmManager& manager, GameRng& rng) {
  if (!pc) return true;
  if ((flags & anm_flag::PAUSED) != 0) return false;
  Exec ex{*this, manager, rng, manager.speed, {}};
  bool stopped = false;
  // With no matching label the instructions are skipped for this frame, but end_of_frame still
  // runs.
  if (pending_interrupt != 0 && !take_interrupt(ex)) {
    freeze_clock(ex);
    stopped = true;
  }
  if (!stopped) {
    const auto code = script_code(*this, manager);
    if (!code) {
      pc.reset();
      return true;
    }
    ex.code = *code;
    // A script can jump back without letting time pass; the cap ends it instead of hanging the
    // frame.
    for (std::uint32_t count = 0;; ++count) {
      if (count >= ANM_MAX_INSTRUCTIONS_PER_RUN) {
        if (!g_cap_warned.exchange(true)) {
          base::log::warn(LOG_TARGET, "anm: script ran {} instructions without waiting; ended",
                          ANM_MAX_INSTRUCTIONS_PER_RUN);
        }
        pc.reset();
        return true;
      }
      const auto in = decode(ex.code, *pc);
      if (!in) {
        pc.reset();
        return true;
      }
      // pc stays on the instruction that is not yet due, so the next run starts with it.
      if (in->time > time.current) break;
      const Step step = execute(ex, *in);
      // Stop leaves pc alone, so the same instruction runs again next frame. A result other than
      // these three loops on with pc as execute left it.
      if (step == Step::Next) {
        pc = next_offset(*in);
      } else if (step == Step::Stop) {
        freeze_clock(ex);
        break;
      } else if (step == Step::End) {
        pc.reset();
        return true;
      }
    }
  }
  end_of_frame(*this, manager, ex.speed);
  return false;
}

}  // namespace velk::core
