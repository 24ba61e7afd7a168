// The stage's enemy timelines: time-stamped records in the script bytes that
// spawn enemies and make the stage wait for a boss, a dialogue or a signal.
// Each timeline has a cursor that walks as far as the current frame allows.
#include <cstring>

#include "enemy_ops.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/world/timer.hpp"

namespace velk::core {

namespace {

using namespace enemy_detail;

constexpr std::uint16_t TIMELINE_LAST_OP = 16;
constexpr std::uint32_t MIRRORED_OPS = 0x1032;  // ops 1, 4, 5 and 12

// A timeline record; fields past the end of the script read as 0.
struct Record {
  std::span<const std::uint8_t> bytes;
  std::uint64_t at = 0;

  // The first test keeps the subtraction in the second from wrapping below zero. Copying by memcpy
  // lets a record start at any byte, aligned or not.
  std::uint32_t word(std::uint64_t off) const {
    std::uint32_t v = 0;
    if (at + off <= bytes.size() && bytes.size() - (at + off) >= 4) std::memcpy(&v, bytes.data() + at + off, 4);
    return v;
  }
  std::int32_t i32(std::uint64_t off) const { return static_cast<std::int32_t>(word(off)); }
  float f32(std::uint64_t off) const {
    float f;
    const std::uint32_t w = word(off);
    std::memcpy(&f, &w, 4);
    return f;
  }
  std::int32_t time() const { return i32(0); }
  std::uint16_t op() const { return static_cast<std::uint16_t>(word(4) & 0xFFFF); }
  // Anything below 9 counts as 8, so even a size byte of 0 moves the cursor past the record's
  // header and the walk can't stick.
  std::uint32_t size() const {
    const std::uint32_t s = (word(4) >> 16) & 0xFF;
    return s < 9 ? 8 : s;
  }
  std::uint8_t mask() const { return static_cast<std::uint8_t>(word(4) >> 24); }
};

// Above 0.99 a call counts as one whole frame and leaves the fraction alone. Slower speeds add up:
// at 0.5 from a zero fraction, the second call reaches 1.0, ticks the time once and leaves 0.
void clock_advance(TimelineCursor& c, float speed) {
  c.prev_time = c.time;
  if (speed > 0.99f) {
    c.time = base::wrapping_add(c.time, 1);
  } else {
    c.fraction += speed;
    if (c.fraction >= 1.0f) {
      c.time = base::wrapping_add(c.time, 1);
      c.fraction -= 1.0f;
    }
  }
}

// Holds the clock so that the same record is tried again next frame.
void clock_stall(TimelineCursor& c, float speed, bool step_flag) {
  Timer t{c.prev_time, c.fraction, c.time};
  timer_stall(t, speed, step_flag);
  c.prev_time = t.previous;
  c.fraction = t.frame_fraction;
  c.time = t.current;
}

}  // namespace

void EnemyManager::run_timelines(WorldState& world, EnemyServices& services) {
  const std::span<const std::uint8_t> bytes = script.bytes();
  const float speed = world.anm.speed;
  const bool step_flag = world.anm.clock_reset != 0;
  // Difficulty 2 gives 0x04; a value outside 0 to 3 gives 0x0F, which accepts a record meant for
  // at least one of the four.
  const std::uint32_t diff_mask = difficulty >= 4 || difficulty < 0 ? 0x0F : 1u << difficulty;

  for (std::size_t ci = 0; ci < cursors.size(); ++ci) {
    // A cursor moves forward by at least 8 bytes per record, so a walk ends
    // within the buffer's length; the cap also covers a cursor that wrapped.
    const std::uint64_t max_records = bytes.size() / 8 + 2;
    for (std::uint64_t n = 0;; ++n) {
      TimelineCursor& c = cursors[ci];
      if (n > max_records) break;
      if (c.offset > 0xFFFFFFFFull || c.offset + 8 > bytes.size()) break;  // idle
      const Record r{bytes, c.offset};
      const std::int32_t t = r.time();
      // The clock advances here, once the due records are done, so records sharing a time run in
      // the same frame in script order. A negative time parks the cursor on its record for good.
      if (t < 0 || c.time < t) {
        clock_advance(c, speed);
        break;
      }
      // A record runs only when the clock equals its time. With the clock at 120, one stamped 100
      // is stepped over without effect.
      if (c.time > t || (r.mask() & diff_mask) == 0) {
        c.offset += r.size();
        continue;
      }
      const std::uint16_t op = r.op();
      // Read anew for each record, since a spawn earlier in the walk may change it. A refused
      // spawn is lost, not delayed: the cursor still moves on.
      const bool refused = boss_present != 0 || spawn_block != 0;
      auto spawn_at = [&](std::array<float, 3> pos, std::int32_t life, std::int32_t item, std::int32_t score) {
        SpawnRequest q;
        q.sub = r.i32(8);
        q.pos = pos;
        q.life = life;
        q.item = item;
        q.score = score;
        // The bound on op comes first because shifting a 32-bit value by 32 or more is undefined.
        q.mirrored = op <= 31 && ((MIRRORED_OPS >> op) & 1) != 0 ? 1 : 0;
        return spawn(q, world, services);
      };
      bool stall = false;
      switch (op) {
        case 0:
        case 1:
          if (!refused) spawn_at({r.f32(12), r.f32(16), 0.0f}, r.i32(20), r.i32(24), r.i32(28));
          break;
        case 15:
          spawn_at({r.f32(12), r.f32(16), 0.0f}, r.i32(20), r.i32(24), r.i32(28));
          break;
        case 2:
        case 4:
          if (!refused) {
            const float x1 = r.f32(12);
            const float x2 = r.f32(16);
            // Drawn only when the spawn goes ahead, so a refused record leaves the generator
            // untouched. With x1 100, x2 300 and a fraction of 0.25, x is 150.
            const float x = x1 + (x2 - x1) * random_unit(world.rng);
            spawn_at({x, r.f32(20), 0.0f}, r.i32(24), r.i32(28), r.i32(32));
          }
          break;
        case 3:
        case 5:
          if (!refused) {
            const float x = random_unit(world.rng) * 384.0f;
            spawn_at({x, r.f32(12), 0.0f}, r.i32(16), r.i32(20), r.i32(24));
          }
          break;
        case 6: {
          Player& p = need_player(world);
          if (world.dialogue_box) {
            world.dialogue_box->clock_steps = p.clock_steps;
            services.dialogue_reset(r.i32(8));
            // The box is looked up again after the reset, and the request is cleared before it is
            // acted on, so it is served once.
            if (world.dialogue_box && world.dialogue_box->clear_field_request == 1) {
              world.dialogue_box->clear_field_request = 0;
              clear_field(world, services);
            }
          }
          break;
        }
        case 7: {
          const DialogueBox* b = world.dialogue_box.get();
          // Waits only while a dialogue is inside an entry with no release counted; with no box or
          // script the timeline passes straight through.
          stall = b != nullptr && b->script && b->entry >= 0 && b->release_count == 0;
          break;
        }
        case 8: {
          const std::int32_t slot = r.i32(8);
          if (slot >= 0 && slot < 4 && boss_slots[static_cast<std::size_t>(slot)].present != 0)
            at(boss_slots[static_cast<std::size_t>(slot)].index).pending_interrupt = r.i32(12);
          break;
        }
        case 9: {
          Player& p = need_player(world);
          p.run.power = static_cast<float>(r.i32(8));
          // The results are dropped, but the draws move the shared generator on; without them
          // every later random value would differ.
          for (int k = 0; k < 4; ++k) world.rng.next_u16();
          break;
        }
        case 10: {
          const std::int32_t slot = r.i32(8);
          stall = slot >= 0 && slot < 4 && boss_slots[static_cast<std::size_t>(slot)].present != 0 &&
                  at(boss_slots[static_cast<std::size_t>(slot)].index).alive();
          break;
        }
        case 11:
        case 12:
          if (!refused) {
            // The drops are set after the spawn because it overwrites the whole enemy with the
            // template. Nothing comes back when the pool is full or the enemy's first script run
            // removes it.
            if (auto i = spawn_at({r.f32(12), r.f32(16), 0.0f}, r.i32(20), -1, r.i32(32))) {
              at(*i).drop_points = r.i32(24);
              at(*i).drop_extra = r.i32(28);
            }
          }
          break;
        case 13: {
          const std::int32_t v = r.i32(8);
          bool matched = false;
          // Clears every match instead of stopping at the first, because operation 14 writes its
          // value into all the negative entries at once.
          for (auto& s : signals) {
            if (s == v) {
              s = -1;
              matched = true;
            }
          }
          stall = !matched;
          break;
        }
        case 14:
          for (auto& s : signals)
            if (s < 0) s = r.i32(8);
          break;
        case 16:
          // enemy_calc picks this up after the manager's update, clears it and asks for the
          // continue menu.
          need_player(world).game_over = 1;
          break;
        default:
          break;  // operations above 16 are skipped
      }
      static_assert(TIMELINE_LAST_OP == 16);
      // A spawn's script may have spawned more enemies, but never moves a cursor.
      TimelineCursor& cc = cursors[ci];
      // The offset stays put and the clock is held; if the time ran on, the record would count as
      // late and be skipped. Other cursors keep walking.
      if (stall) {
        clock_stall(cc, speed, step_flag);
        break;
      }
      cc.offset += r.size();
    }
  }
}

}  // namespace velk::core
