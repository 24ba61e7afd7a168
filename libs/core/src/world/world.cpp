#include "velk/core/world/world.hpp"

#include <utility>

#include "velk/core/world/trace.hpp"

namespace velk::core {

World::World(WorldParts parts)
    : frame_sink(std::move(parts.frame_sink)),
      content(std::move(parts.content)),
      audio_sink(std::move(parts.audio_sink)),
      options(std::move(parts.options)),
      host(std::move(parts.host)) {
  state.globals.config = parts.config;
  state.sound = std::move(parts.sound);
  log_sounds = options.se_log;
  // Seeding is the last step of building a World.
  state.rng.call_sites.reset();
  state.rng.draws = 0;
  state.rng.draws_since_mark = 0;
  state.rng.state = rng_seed();
}

// The fields are dropped in their declared order: the state first (itself in
// its own declared order), the hosts after the data they were handed, the
// draw log (whose file is flushed on its drop) last. Each is emptied here
// explicitly; the members' destructors, which C++ runs in reverse, then have
// nothing left to free.
World::~World() {
  state.drop_in_order();
  draw_list = output::DrawList::placeholder();
  frame_sink.reset();
  content.reset();
  audio_sink.reset();
  audio_capture.reset();
  options = CoreOptions{};
  host.reset();
  draw_log = output::DrawLogState{};
}

std::uint16_t World::rng_seed() {
  if (options.seed) return *options.seed;
  return static_cast<std::uint16_t>(host->wall_clock_ms() & 0xFFFF);
}

Expected<std::uint64_t, TaskError> World::register_task(Chain chain, std::uint16_t priority, std::uint8_t phase,
                                                        TaskKind kind, std::uint64_t index) {
  return core::register_task(state.tasks, *this, chain, priority, phase, kind, index);
}

void World::unregister_task(TaskKind kind, std::uint64_t index) { core::unregister_task(state.tasks, *this, kind, index); }

ChainResult World::run_chain(Chain chain) { return core::run_chain(state.tasks, *this, chain, emit_pass); }

void World::dispatch_remove() { core::dispatch_remove(state.tasks, *this); }

void World::spawn_screen_effect_tasks() {
  const std::span<const std::uint64_t> spawned = state.effects.take_screen_effects();
  for (std::uint64_t index : spawned) {
    const ScreenRequest& fx = state.effects.screen_effects[index];
    const std::uint16_t draw_priority = fx.type == 2 || fx.state == SCREEN_EFFECT_FREE ? 0 : fx.draw_priority;
    if (!register_task(Chain::Calc, 3, 0, TaskKind::ScreenEffect, index)) continue;
    (void)register_task(Chain::Draw, draw_priority, 0, TaskKind::ScreenEffect, index);
  }
}

std::uint16_t World::map_input(const formats::GameConfig& config, const PadState& pad, std::uint16_t& hold_counter) {
  const PadMapping mapping{config.axis_threshold_x, config.axis_threshold_y, config.button_slots, config.pad_hold};
  return map_pad_input(mapping, pad, hold_counter);
}

void World::poll_input() {
  const PolledInput in = host->poll_input();
  state.pad_axes = {in.x, in.y};
  state.pad_buttons = in.buttons;
  state.host_input = in.input;
  state.pad_input = map_input(state.globals.config, PadState{in.x, in.y, in.buttons}, state.pad_hold_counter);
  state.input = static_cast<std::uint16_t>(state.pad_input | state.host_input);
}

void World::trace_frame() { write_trace_record(*this, TraceOrigin::Frame); }

Expected<void, TaskError> World::on_register(TaskKey key, Chain chain) {
  const auto& code = task_code[key.kind].on_register;
  if (!code) return {};
  return code(*this, key, chain);
}

TaskStatus World::calc(TaskKey key, std::uint8_t phase) {
  const auto& code = task_code[key.kind].calc;
  return code ? code(*this, key, phase) : TaskStatus::Next;
}

TaskStatus World::draw(TaskKey key, std::uint8_t phase) {
  const auto& code = task_code[key.kind].draw;
  return code ? code(*this, key, phase) : TaskStatus::Next;
}

// The emitter reads the rest of the World while it fills the list, so the
// list is taken out for the call and a stand-in that records nothing sits in
// its place: a push made through the World meanwhile is lost, not misplaced.
void World::emit(TaskKey key, std::uint8_t phase) {
  if (!task_code.emit) return;
  std::swap(draw_list, emit_standin);
  task_code.emit(*this, key, phase, emit_standin);
  std::swap(draw_list, emit_standin);
}

void World::on_remove(TaskKey key, Chain chain, std::uint8_t phase) {
  const auto& code = task_code[key.kind].on_remove;
  if (code) code(*this, key, chain, phase);
}

void World::on_restart() {
  spawn_screen_effect_tasks();
  write_trace_record(*this, TraceOrigin::Restart);
}

}  // namespace velk::core
