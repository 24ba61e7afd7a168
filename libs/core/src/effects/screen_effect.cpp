// Screen effects: one frame of each type, the scene helpers, and the code of
// task kinds 12 (the effect pool) and 13 (one screen effect per instance).
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "velk/base/cast.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/rng.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {

// Runs timed screen effects as pairs of tasks that share one ScreenRequest. register_instance puts
// a slot on the calc and draw chains; each calc call hands the request and the world's flags to
// screen_effect_step, which sets fx.value or shakes the drawing offset and answers Next or Remove.
// The refs count ties the slot to its tasks, so it becomes free when the last one is removed.
// scene_signal links the scene helpers: scene_fade clears it and scene_clear raises it, which lets
// a waiting type 5 or 6 fade out. The effect pool's task also loads and unloads the extra sprite
// file.
void screen_shake_offsets(AnmManager& anm, GameRng& rng, float amplitude) {
  for (std::size_t k = 0; k < 2; ++k) {
    // Each axis draws its own number, so a call takes two from the generator and picks one of nine
    // shifts.
    switch (rng.next_u32() % 3u) {
      case 0: anm.draw_offset[k] = 0.0f; break;
      case 1: anm.draw_offset[k] = amplitude; break;
      default: anm.draw_offset[k] = -amplitude; break;
    }
  }
}

namespace {

double elapsed(const Timer& t) { return static_cast<double>(t.current) + static_cast<double>(t.frame_fraction); }

// Going through an integer drops the fraction, so values move in whole steps: 127.5 becomes 127.
float trunc_value(double v) { return static_cast<float>(base::saturating_cast<std::int32_t>(v)); }

// Finished is not free: the slot stays taken until on_remove has counted down refs, and the draw
// task drops out once it sees the state is no longer running.
TaskStatus finish(ScreenRequest& fx) {
  fx.state = SCREEN_FINISHED;
  return TaskStatus::Remove;
}

}  // namespace

TaskStatus screen_effect_step(ScreenRequest& fx, ScreenContext& ctx) {
  if (fx.state == SCREEN_EFFECT_FREE) return TaskStatus::Remove;
  if (fx.state != SCREEN_RUNNING) return TaskStatus::Remove;
  // The lower bound of 1 keeps the divisions by dd defined when param0 is zero or negative.
  const std::int32_t d = std::max(fx.param0, 1);
  const double dd = d;
  const float speed = ctx.anm.speed;
  // Only the two shakes, types 1 and 7, obey this; they keep their timer still and draw no random
  // numbers while held.
  const bool held = (ctx.flags & 0x400u) != 0 || ctx.freeze != 0;
  auto advance = [&] { fx.timer.step(speed); };
  switch (fx.type) {
    case 0:
      // Falls from 255 to 0 over d frames: with d = 70, frame 35 gives 127. The value is set
      // before the end test, so the last step leaves 0 behind.
      fx.value = std::max(trunc_value(255.0 - elapsed(fx.timer) * 255.0 / dd), 0.0f);
      if (fx.timer.current >= d) return finish(fx);
      advance();
      return TaskStatus::Next;
    case 1: {
      if (held) return TaskStatus::Next;
      if (ctx.cut != 0) return finish(fx);
      advance();
      if (fx.timer.current >= d) return finish(fx);
      const double p1 = fx.param1;
      const double p2 = fx.param2;
      // Moves in a straight line from param1 to param2: from 2 to 10 over 60 frames, frame 30
      // gives 6.
      const float amplitude = static_cast<float>(p1 + (p2 - p1) * elapsed(fx.timer) / dd);
      screen_shake_offsets(ctx.anm, ctx.rng, amplitude);
      return TaskStatus::Next;
    }
    case 2:
    case 4:
      if (ctx.cut != 0) return finish(fx);
      // Rises from 0 towards 255: with d = 60, frame 15 gives 63. A pause stops the timer but the
      // value is still written.
      fx.value = std::max(trunc_value(elapsed(fx.timer) * 255.0 / dd), 0.0f);
      if (fx.timer.current >= d) return finish(fx);
      if (!ctx.paused) advance();
      return TaskStatus::Next;
    case 3: {
      if (ctx.cut != 0) return finish(fx);
      if (fx.timer.current >= d) {
        fx.value = 0.0f;
        // param1 counts the passes, so 3 gives three flashes, and 1 or 0 gives a single one. The
        // restarted timer is advanced at once, so the next pass begins one step in.
        fx.param1 = base::wrapping_sub(fx.param1, 1);
        if (fx.param1 < 1) return finish(fx);
        fx.timer.current = 0;
        fx.timer.frame_fraction = 0.0f;
        advance();
        return TaskStatus::Next;
      }
      // The flash starts at the top byte of param2: 0x80FFFFFF starts at 128, and with d = 60
      // frame 15 gives 96.
      const double a = static_cast<double>((static_cast<std::uint32_t>(fx.param2) >> 24) & 0xFFu);
      fx.value = std::max(static_cast<float>(a) - trunc_value(elapsed(fx.timer) * a / dd), 0.0f);
      advance();
      return TaskStatus::Next;
    }
    case 5:
    case 6:
      if (fx.wait_signal != 0 && fx.fading_out == 0) {
        const bool signal = ctx.scene_signal;
        // The signal is consumed as it is read, and fading_out keeps this block from running
        // again. The fade out starts at 128 even if the rise had not got that far.
        ctx.scene_signal = false;
        if (signal) {
          fx.timer.current = 0;
          fx.timer.frame_fraction = 0.0f;
          fx.fading_out = 1;
          fx.value = 128.0f;
          advance();
          return TaskStatus::Next;
        }
      }
      if (fx.fading_out != 0) {
        // The fade out loses 16 per frame, so frame 4 gives 64 and frame 8 gives 0; the effect
        // ends after that.
        if (fx.timer.current > 8) return finish(fx);
        fx.value = 128.0f - trunc_value(elapsed(fx.timer) * 128.0 * 0.125);
        advance();
        return TaskStatus::Next;
      }
      // Climbs to 128 by frame d and then keeps its last value. This branch has no end of its own,
      // so the effect stays until a signal starts the fade out.
      if (fx.timer.current <= d) {
        fx.value = trunc_value(elapsed(fx.timer) * 128.0 / dd);
        fx.fading_out = 0;
      }
      advance();
      return TaskStatus::Next;
    case 7: {
      if (held) return TaskStatus::Next;
      if (ctx.game_frame < 2) return finish(fx);
      advance();
      // The sums are 64-bit so that large parameters cannot overflow. For this type param0 is the
      // strength, and param1 to param3 are the lengths of rise, hold and fall.
      const std::int64_t a = std::max(fx.param1, 1);
      const std::int64_t h = fx.param2;
      const std::int64_t r = std::max(fx.param3, 1);
      const std::int64_t total = a + h + r;
      const std::int64_t now = fx.timer.current;
      if (now >= total) return finish(fx);
      const double t = elapsed(fx.timer);
      double m = 1.0;
      if (now < a) {
        m = t / static_cast<double>(a);
      } else if (now >= a + h) {
        // With lengths 10, 20 and 10, m is 0.5 at frame 5, 1 from frame 10 to 29 and 0.5 again at
        // frame 35.
        m = (static_cast<double>(total) - t) / static_cast<double>(r);
      }
      screen_shake_offsets(ctx.anm, ctx.rng, static_cast<float>(static_cast<double>(fx.param0) * m));
      return TaskStatus::Next;
    }
    default: return finish(fx);
  }
}

namespace {

void register_instance(World& world, std::uint64_t slot, std::uint16_t draw_priority) {
  // The draw task is added only if the calc task was accepted, since calc is what moves the effect
  // to its end.
  if (!world.register_task(Chain::Calc, 3, 0, TaskKind::ScreenEffect, slot)) return;
  (void)world.register_task(Chain::Draw, draw_priority, 0, TaskKind::ScreenEffect, slot);
}

}  // namespace

void EffectManager::scene_clear(Supervisor* supervisor, World& world) {
  if (supervisor != nullptr) supervisor->free_texture(world);
  EffectManager& m = world.state.effects;
  const std::uint64_t slot = m.take_screen_slot();
  ScreenRequest& fx = m.screen_effects[slot];
  // The reset must come before registration, because on_register raises refs and a later reset
  // would wipe the count.
  fx = ScreenRequest{};
  fx.type = 0;
  fx.param0 = 70;
  fx.param1 = 0x00FFFFFF;
  register_instance(world, slot, SCREEN_DRAW_PRIORITY);
  world.state.effects.scene_signal = true;
  if (supervisor != nullptr) {
    for (AnmVm& vm : supervisor->loading_vms) vm.pending_interrupt = 1;
  }
}

void EffectManager::scene_fade(World& world) {
  EffectManager& m = world.state.effects;
  // Cleared first, or a signal left over from an earlier scene would end the new fade on its first
  // step.
  m.scene_signal = false;
  const std::uint64_t slot = m.take_screen_slot();
  ScreenRequest& fx = m.screen_effects[slot];
  fx = ScreenRequest{};
  fx.type = 5;
  fx.param0 = 60;
  fx.draw_priority = 1;
  fx.wait_signal = 1;
  register_instance(world, slot, 1);
}

namespace {

ScreenRequest& instance_of(World& w, TaskKey key) {
  auto& list = w.state.effects.screen_effects;
  if (key.index >= list.size()) base::panic(fmt::format("screen effect {} beyond the instance list", key.index));
  return list[key.index];
}

// The effects' extra sprite file of the stage, or of the last spell cards
// in spell practice.
const char* effect_file(const GameGlobals& g) {
  static constexpr const char* PRACTICE[] = {"eff09ta.anm", "eff09hz.anm", "eff09ln.anm",
                                             "eff09ar.anm", "eff09we.anm", "eff09ve.anm"};
  static constexpr const char* STAGES[] = {"eff01.anm", "eff02.anm", "eff03.anm", "eff04a.anm", "eff04b.anm",
                                           "eff05.anm", "eff06.anm", "eff07.anm", "eff08.anm"};
  // The range test keeps the table index within 0 to 5; card 218 picks the third name.
  if ((g.flags & FLAG_SPELL_PRACTICE) != 0 && g.practice_card >= 216 && g.practice_card <= 221) {
    return PRACTICE[g.practice_card - 216];
  }
  return STAGES[g.stage_index % 9];
}

}  // namespace

void install_effect_tasks(TaskTable& t) {
  KindCode& fx = t[TaskKind::EffectManager];
  fx.on_register = [](World& w, TaskKey, Chain chain) -> Expected<void, TaskError> {
    // The pool is set up by the calc registration alone, so adding the draw task does not reset it
    // again.
    if (chain != Chain::Calc) return {};
    EffectManager& m = w.state.effects;
    m.reset();
    m.option = w.state.globals.config_record[36];
    const char* name = effect_file(w.state.globals);
    // Without content the task still registers, just without the extra sprites.
    if (!w.content) return {};
    auto loaded = w.state.anm.load(w.draw_list, w.content->source, w.content->overrides.get(), EFFECT_EXTRA_SLOT, name);
    if (!loaded) return fail(TaskError{loaded.error().display()});
    return {};
  };
  fx.calc = [](World& w, TaskKey, std::uint8_t) {
    WorldState& s = w.state;
    s.effects.update(s.anm, s.rng, s.globals.flags, s.globals.continue_menu || s.globals.pause_menu, s.circle_updates);
    return TaskStatus::Next;
  };
  fx.draw = [](World&, TaskKey, std::uint8_t) { return TaskStatus::Next; };
  fx.on_remove = [](World& w, TaskKey, Chain chain, std::uint8_t) {
    if (chain != Chain::Calc) return;
    w.state.effects.reset();
    w.state.anm.unload(w.draw_list, EFFECT_EXTRA_SLOT);
  };

  KindCode& sc = t[TaskKind::ScreenEffect];
  sc.on_register = [](World& w, TaskKey key, Chain) -> Expected<void, TaskError> {
    ScreenRequest& r = instance_of(w, key);
    if (r.state != SCREEN_EFFECT_FREE) r.refs = static_cast<std::uint8_t>(r.refs + 1);
    return {};
  };
  sc.calc = [](World& w, TaskKey key, std::uint8_t) {
    WorldState& s = w.state;
    ScreenRequest& r = instance_of(w, key);
    ScreenContext ctx{s.anm,
                      s.rng,
                      s.globals.flags,
                      s.shared_flag,
                      s.sys_countdown,
                      s.globals.game_frame,
                      s.globals.continue_menu || s.globals.pause_menu,
                      s.effects.scene_signal};
    return screen_effect_step(r, ctx);
  };
  sc.draw = [](World& w, TaskKey key, std::uint8_t) {
    return instance_of(w, key).state == SCREEN_RUNNING ? TaskStatus::Next : TaskStatus::Remove;
  };
  sc.on_remove = [](World& w, TaskKey key, Chain, std::uint8_t) {
    ScreenRequest& r = instance_of(w, key);
    // A free slot has no count to lower; going below 0 would wrap the 8-bit refs to 255.
    if (r.state == SCREEN_EFFECT_FREE) return;
    r.refs = static_cast<std::uint8_t>(r.refs - 1);
    if (r.refs == 0) r.state = SCREEN_EFFECT_FREE;
  };
}

}  // namespace velk::core
