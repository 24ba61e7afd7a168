// The flow group: waits, jumps and conditional jumps, loops, calls and
// returns, interrupts, extra contexts, native routines and the clock.
#include <cmath>

#include "exec.hpp"

namespace velk::core::ecl_detail {

namespace {

// The return point goes into the context before saved() copies it, so the pushed frame carries it.
// If the sub number has no offset, the context simply stays at return_ip.
void call_sub(Exec& x, std::uint64_t return_ip, std::int32_t sub) {
  EclContext& c = x.ctx;
  c.ip = return_ip;
  // With NO_CALL_STACK set no frame is pushed and depth does not grow, so a later ret finds no
  // frame for this call.
  if ((x.vm.enemy.flags & enemy_flag::NO_CALL_STACK) == 0) c.depth = push_call(c, c.depth, c.saved());
  if (const auto off = x.vm.manager.script.sub_offset(sub)) c.start_sub(sub, *off);
  pass_globals(x.vm.manager, c);
}

template <class T>
bool compare(std::uint16_t op, T a, T b) {
  // Even opcodes 40 to 50 map to 0 to 5; opcode 46, for example, gives (46 - 40) / 2 = 3, which
  // tests a <= b. Float opcodes are odd and reach this table after the caller subtracts one.
  switch ((op - 40) / 2) {
    case 0: return a == b;
    case 1: return !(a == b);  // NaN: ne jumps
    case 2: return a < b;
    case 3: return a <= b;
    case 4: return !(a <= b);  // NaN: gt jumps
    default: return !(a < b);  // NaN: ge jumps
  }
}

// Depth counts the frames in use, so it is lowered first and then used as the index: a return at
// depth 2 restores call_stack[1]. A return with no frame left ends an extra context, while the
// main context is put back to depth 0 and only leaves the loop.
Flow ret(Exec& x) {
  EclContext& c = x.ctx;
  c.depth -= 1;
  if (c.depth < 0) {
    if (x.vm.enemy.running_extra != 0) return Flow::ContextEnd;
    c.depth = 0;
    return Flow::EndLoop;
  }
  // Depth and the stack's size are separate values, so the index is checked before the frame is
  // read.
  if (c.call_stack.size() <= static_cast<std::size_t>(c.depth)) return Flow::EndLoop;
  c.restore(c.call_stack[static_cast<std::size_t>(c.depth)]);
  // entry_ip has to follow the restored ip, because boss_call works out its return point from it.
  x.vm.entry_ip = c.ip;
  return Flow::Stay;
}

Flow boss_call(Exec& x) {
  const std::int32_t slot = x.i(0);
  const std::int32_t sub = x.i(1);
  EnemyManager& m = x.vm.manager;
  // The slot range is tested before the slot is indexed. A bad slot, an absent boss or an unknown
  // sub leaves both enemies unchanged and the script goes on.
  if (slot < 0 || slot > 3 || m.boss_slots[static_cast<std::size_t>(slot)].present == 0) return Flow::Next;
  const auto off = m.script.sub_offset(sub);
  if (!off) return Flow::Next;
  const std::uint16_t idx = m.boss_slots[static_cast<std::size_t>(slot)].index;
  if (idx == x.vm.enemy_index) {
    // The running enemy itself: the return point follows the instruction at
    // `entry_ip`, the clocks restart, and the script goes on after this one.
    EclContext& c = x.ctx;
    if ((x.vm.enemy.flags & enemy_flag::NO_CALL_STACK) == 0) {
      EclSavedContext s = c.saved();
      // Only the copied frame gets the advanced ip; the context's own ip is left alone, so
      // Flow::Next still steps from the current instruction.
      s.ip = x.vm.entry_ip + ecl_size_at(m.script, x.vm.entry_ip);
      c.depth = push_call(c, c.depth, s);
    }
    c.time = Timer::at(0);
    c.wait = Timer::at(0);
    c.sub_id = sub;
    pass_globals(m, c);
    return Flow::Next;
  }
  if (idx >= m.enemies.size()) return Flow::Next;
  Enemy& boss = m.at(idx);
  EclContext& c = boss.ecl;
  // The other enemy's ip is moved past its current instruction before saved() runs, so its frame
  // resumes after that instruction and does not repeat it.
  c.ip += ecl_size_at(m.script, c.ip);
  // The boss is not the enemy being run, so its depth is read from and written to last_depth
  // instead of the context's depth.
  if ((boss.flags & enemy_flag::NO_CALL_STACK) == 0) boss.last_depth = push_call(c, boss.last_depth, c.saved());
  c.start_sub(sub, *off);
  pass_globals(m, c);
  return Flow::Next;
}

Flow start_context(Exec& x) {
  const std::int32_t slot = x.i(0);
  const std::int32_t sub = x.i(1);
  if (slot < 0 || slot > 3) return Flow::Next;
  Enemy& e = x.vm.enemy;
  const std::size_t s = static_cast<std::size_t>(slot);
  // The slot is emptied before the sub is looked up, so an unknown sub number stops whatever
  // context was there and starts nothing.
  e.extra_contexts[s].reset();
  // A context can replace its own slot while it is running. end_extra records that, since the
  // slot's contents no longer belong to the code being executed.
  if (e.running_extra != 0 && e.extra_index == s) e.end_extra = 1;
  const auto off = x.vm.manager.script.sub_offset(sub);
  if (!off) return Flow::Next;
  EclContext& n = e.extra_contexts[s].emplace();
  // The new context starts with a copy of the caller's registers; later writes on one side do not
  // show on the other.
  n.vars = x.ctx.vars;
  n.start_sub(sub, *off);
  return Flow::Next;
}

}  // namespace

Flow exec_flow(Exec& x) {
  EclContext& c = x.ctx;
  const std::uint16_t op = x.in.opcode;
  switch (op) {
    case 1:
      return Flow::Remove;
    case 2:
      c.wait = Timer::at(x.i(0));
      return Flow::Next;
    case 4:
      jump(x, x.i(0), x.i(1));
      return Flow::Stay;
    case 5: {
      // The counter is lowered and stored before the test, so a start value of 3 jumps at 2 and at
      // 1, then falls through with 0 left in the cell. A counter of zero or less never jumps,
      // except that the lowest integer wraps to a positive value.
      const std::int32_t k = base::wrapping_sub(x.cur_i(2), 1);
      x.store_i(2, k);
      if (k > 0) {
        jump(x, x.i(0), x.i(1));
        return Flow::Stay;
      }
      return Flow::Next;
    }
    case 40: case 42: case 44: case 46: case 48: case 50: {
      const std::int32_t a = x.i(0), b = x.i(1);
      // The jump operands are read only when the comparison holds, so registers named there are
      // untouched otherwise.
      if (!compare(op, a, b)) return Flow::Next;
      jump(x, x.i(2), x.i(3));
      return Flow::Stay;
    }
    case 41: case 43: case 45: case 47: case 49: case 51: {
      const float a = x.f(0), b = x.f(1);
      if (!compare(static_cast<std::uint16_t>(op - 1), a, b)) return Flow::Next;
      jump(x, x.i(2), x.i(3));
      return Flow::Stay;
    }
    case 52: {
      const std::int32_t sub = x.i(0);
      // The check comes before call_sub because that function pushes its frame even for an unknown
      // sub; here such a call is skipped with no frame left behind.
      if (!x.vm.manager.script.sub_offset(sub)) return Flow::Next;
      // The return point is the instruction after this one, found by adding this instruction's
      // size to ip.
      call_sub(x, c.ip + x.in.size, sub);
      x.vm.entry_ip = c.ip;
      return Flow::Stay;
    }
    case 53:
      return ret(x);
    case 88:
      return boss_call(x);
    case 89: {
      const std::int32_t slot = x.i(0);
      const std::int32_t n = x.i(1);
      EnemyManager& m = x.vm.manager;
      if (slot < 0 || slot > 3 || m.boss_slots[static_cast<std::size_t>(slot)].present == 0) return Flow::Next;
      const std::uint16_t idx = m.boss_slots[static_cast<std::size_t>(slot)].index;
      // The running enemy is written through vm.enemy and not looked up in the pool, where its
      // entry is not the live one during its run.
      if (idx == x.vm.enemy_index) x.vm.enemy.pending_interrupt = n;
      else if (idx < m.enemies.size()) m.at(idx).pending_interrupt = n;
      return Flow::Next;
    }
    case 125: {
      const std::int32_t n = x.i(0);
      x.vm.enemy.pending_interrupt = n;
      // A negative number is no interrupt: the script goes on after it.
      if (n < 0) return Flow::Next;
      // The interrupt is taken at once and not left for a later check, and Stay keeps the loop
      // from stepping over the instruction now at ip.
      take_interrupts(x.vm, c);
      return Flow::Stay;
    }
    case 126: {
      const std::int32_t sub = x.i(0);
      const std::int32_t n = x.i(1);
      // The table is indexed by interrupt number, 0 to 31; other numbers are dropped after both
      // operands have been read.
      if (n >= 0 && n <= 31) x.vm.enemy.interrupt_subs[static_cast<std::size_t>(n)] = sub;
      return Flow::Next;
    }
    case 135:
      return start_context(x);
    case 136: {
      const std::int32_t id = x.i(0);
      const std::int32_t arg = x.i(1);
      x.vm.run_native(c, id, arg);
      return Flow::Next;
    }
    case 137: {
      const std::int32_t id = x.i(0);
      // Every negative id is stored as -1, so one value stands for no routine.
      c.native_id = id < 0 ? -1 : id;
      c.native_arg = x.i(1);
      return Flow::Next;
    }
    case 146:
      // The offset comes from the script and can be negative or large, so the sum wraps instead of
      // overflowing a signed integer.
      c.time.current = base::wrapping_add(c.time.current, x.i(0));
      return Flow::Next;
    default:  // 0, 3, 84, 85: nothing
      return Flow::Next;
  }
}

}  // namespace velk::core::ecl_detail
