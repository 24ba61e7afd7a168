// One frame of one script context: pending interrupts, the instructions
// whose time has come (filtered by difficulty and rank bits), the native
// routine and the slots while the enemy lives, then the script clock.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "exec.hpp"
#include "velk/base/log.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::core {

using namespace ecl_detail;

namespace {

// Steps one script context through one frame. EclVm::run takes pending interrupts, then reads
// headers at ctx.ip and dispatches through a table built at compile time from group_of and
// executor_of; the Flow result decides whether ip advances, the loop stops or the run returns at
// once. jump, push_call and take_interrupts edit the ip, time and call stack this loop depends on.
constexpr const char* LOG_TARGET = "velk_core::eclvm";
constexpr std::size_t OPCODE_COUNT = 185;

enum class Group : std::uint8_t { Flow, Vars, Motion, Enemy, Bullets, Lasers, Spell };

struct OpRow {
  Group group;
  Flow (*exec)(Exec&);
};

// Opcodes not claimed by a test fall through to Group::Enemy, so a new opcode of another group
// must be listed here. For example, 95 matches no range and is found in the Spell list.
constexpr Group group_of(std::size_t op) {
  auto in = [op](std::initializer_list<std::size_t> l) {
    for (std::size_t v : l)
      if (v == op) return true;
    return false;
  };
  if (op <= 5 || (op >= 40 && op <= 53) || in({84, 85, 88, 89, 125, 126, 135, 136, 137, 146})) return Group::Flow;
  if ((op >= 6 && op <= 39) || in({86, 87, 166, 169})) return Group::Vars;
  if ((op >= 63 && op <= 78) || in({82, 178})) return Group::Motion;
  if ((op >= 96 && op <= 113) || in({152, 161, 162})) return Group::Bullets;
  if ((op >= 114 && op <= 121) || in({154, 167, 170, 171, 172})) return Group::Lasers;
  if (in({95, 122, 123, 127, 129, 130, 131, 132, 133, 134, 153, 155, 158, 164, 176, 184})) return Group::Spell;
  return Group::Enemy;
}

constexpr Flow (*executor_of(Group g))(Exec&) {
  switch (g) {
    case Group::Flow: return exec_flow;
    case Group::Vars: return exec_vars;
    case Group::Motion: return exec_motion;
    case Group::Enemy: return exec_enemy;
    case Group::Bullets: return exec_bullets;
    case Group::Lasers: return exec_lasers;
    case Group::Spell: return exec_spell;
  }
  return exec_enemy;
}

constexpr std::array<OpRow, OPCODE_COUNT> OPS = [] {
  std::array<OpRow, OPCODE_COUNT> t{};
  for (std::size_t op = 0; op < OPCODE_COUNT; ++op) t[op] = {group_of(op), executor_of(group_of(op))};
  return t;
}();

// Shared by all runs; exchange returns the old value, so the budget warning is logged once per
// process.
std::atomic<bool> g_cap_warned{false};

void refresh_draw_pos(Enemy& e) {
  for (int k = 0; k < 3; ++k) e.draw_pos[k] = e.pos[k] + e.origin[k];
}

void advance_clock(Timer& t, float s) {
  t.previous = t.current;
  // A speed above 0.99 counts as a full frame and leaves the fraction alone. Slower speeds add up:
  // at 0.5 a clock at 10 stays there for one call and reaches 11 on the next.
  if (s > 0.99f) {
    t.current = base::wrapping_add(t.current, 1);
    return;
  }
  t.frame_fraction += s;
  if (t.frame_fraction >= 1.0f) {
    t.current = base::wrapping_add(t.current, 1);
    t.frame_fraction -= 1.0f;
  }
}

}  // namespace

formats::EclFile& EclScript::make_mut() {
  if (!file) file = std::make_shared<formats::EclFile>();
  // Copies the record when another handle shares it, so edits here do not show through that
  // handle.
  if (file.use_count() != 1) file = std::make_shared<formats::EclFile>(*file);
  // The files behind a handle are made as mutable records and only ever
  // shared as const; the sole holder may change its own.
  return const_cast<formats::EclFile&>(*file);
}

// Returns 0 when no header can be read, so a caller adding the result leaves its ip in place.
std::uint32_t ecl_size_at(const EclScript& script, std::uint64_t ip) {
  const auto h = formats::read_ecl_instr_header(script.bytes(), ip);
  return h ? h->size : 0;
}

// Allocates the stack on first use. At full depth the last entry is overwritten and the depth
// stays at ECL_MAX_DEPTH, so the stack must be larger than that index.
std::int32_t push_call(EclContext& context, std::int32_t depth, const EclSavedContext& saved) {
  if (context.call_stack.empty()) context.call_stack.resize(ECL_CALL_STACK_SIZE);
  const std::int32_t at = depth < 0 ? 0 : (depth > ECL_MAX_DEPTH ? ECL_MAX_DEPTH : depth);
  context.call_stack[static_cast<std::size_t>(at)] = saved;
  return depth >= ECL_MAX_DEPTH ? ECL_MAX_DEPTH : depth + 1;
}

namespace ecl_detail {

void pass_globals(const EnemyManager& m, EclContext& ctx) {
  for (std::size_t k = 0; k < 8; ++k) ctx.vars[22 + k] = m.global_vars[k];
}

void jump(Exec& x, std::int32_t t, std::int32_t d) {
  // The offset counts from the start of the current instruction, and sign extension lets it go
  // backwards: position 400 with d = -48 gives 352. The executor must then return something other
  // than Flow::Next, or the instruction size is added on top.
  x.ctx.ip = static_cast<std::uint64_t>(x.in.position) + static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
  x.ctx.time = Timer::at(t);
}

void take_interrupts(EclVm& vm, EclContext& ctx) {
  Enemy& e = vm.enemy;
  // Each pass clears the pending number, so the loop ends after one pass
  // unless an executor raised a new one, which only the instruction loop does.
  while (e.pending_interrupt >= 0) {
    const std::int32_t n = e.pending_interrupt;
    e.pending_interrupt = -1;
    // Numbers above 31 have no entry in the table and use sub 0.
    const std::int32_t sub = n <= 31 ? e.interrupt_subs[static_cast<std::size_t>(n)] : 0;
    // Must precede saved(), so that the stored position lies past the instruction at ip and a
    // return continues after it.
    ctx.ip += ecl_size_at(vm.manager.script, ctx.ip);
    if ((e.flags & enemy_flag::NO_CALL_STACK) == 0) {
      ctx.depth = push_call(ctx, ctx.depth, ctx.saved());
    } else {
      // Without a call stack the depth is still counted, up to the same limit, but nothing is
      // saved.
      ctx.depth = ctx.depth + 1 > ECL_MAX_DEPTH ? ECL_MAX_DEPTH : ctx.depth + 1;
    }
    if (const auto off = vm.manager.script.sub_offset(sub)) ctx.start_sub(sub, *off);
    vm.entry_ip = ctx.ip;
  }
}

float sin_f(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
float cos_f(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }
float atan2_f(float y, float x) { return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))); }

}  // namespace ecl_detail

std::uint8_t EclVm::run(EclContext& ctx) {
  entry_ip = ctx.ip;
  take_interrupts(*this, ctx);
  const float gs = anm.speed;
  const bool step_flag = anm.speed_restored != 0;

  refresh_draw_pos(enemy);
  // A context already waiting runs no instructions this frame, though its native routine, slots
  // and clock update below still happen.
  if (ctx.wait.current > 0) {
    timer_wait_down(ctx.wait, gs, step_flag);
    timer_wait_down(ctx.time, gs, step_flag);
  } else {
    // An instruction must carry all of these bits. Difficulty 2 without rank bits needs 0x4, so a
    // mask of 0x0B is skipped; difficulty 4 and above needs all four low bits.
    const std::uint32_t need =
        (manager.difficulty >= 4 ? 0x0Fu : 1u << (static_cast<std::uint32_t>(manager.difficulty) & 7u)) |
        enemy.rank_bits;
    const std::uint32_t limit = std::min(instruction_budget, formats::port_choices::ECL_MAX_INSTRUCTIONS_PER_RUN);
    std::uint32_t budget = limit;
    for (;;) {
      if (budget-- == 0) {
        if (!g_cap_warned.exchange(true))
          base::log::warn(LOG_TARGET, "ecl: sub {} ran {} instructions in one frame; the frame's run ended", ctx.sub_id,
                          limit);
        break;
      }
      const auto h = formats::read_ecl_instr_header(manager.script.bytes(), ctx.ip);
      // The time must match exactly, so an instruction stamped earlier than the clock also stops
      // the loop, with ip left on it.
      if (!h || h->opcode == formats::ECL_END_OPCODE || h->time != ctx.time.current) break;
      // The opcode check also guards the index into OPS; unknown opcodes are stepped over by their
      // size.
      if ((need & ~static_cast<std::uint32_t>(h->rank_mask)) != 0 || h->opcode >= OPCODE_COUNT) {
        ctx.ip += h->size;
        refresh_draw_pos(enemy);
        continue;
      }
      Exec x{*this, ctx, *h};
      const Flow flow = OPS[h->opcode].exec(x);
      // Both early returns leave out the native routine, the slots and the clock.
      if (flow == Flow::Remove) return ECL_RUN_REMOVE;
      if (flow == Flow::ContextEnd) return ECL_RUN_CONTEXT_END;
      if (flow == Flow::EndLoop) break;
      // For other results ip stays as the executor left it, which is how a jump takes effect.
      if (flow == Flow::Next) ctx.ip += h->size;
      refresh_draw_pos(enemy);
      // A wait set by this instruction starts in this same frame.
      if (ctx.wait.current > 0) {
        timer_wait_down(ctx.wait, gs, step_flag);
        timer_wait_down(ctx.time, gs, step_flag);
        break;
      }
    }
  }

  // Tested after the instructions, so life changed by one of them counts in this same frame.
  if (enemy.life > 0) {
    if (ctx.native_id >= 0) run_native(ctx, ctx.native_id, ctx.native_arg);
    update_slots(ctx);
  }
  advance_clock(ctx.time, gs);
  return ECL_RUN_OK;
}

}  // namespace velk::core
