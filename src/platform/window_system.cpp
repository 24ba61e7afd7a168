/*
 * Runs the event loop that drives a LoopHandler, and provides a scripted window system to test it
 * with. Each turn of run delivers a pending redraw, makes the idle call, waits or polls as the
 * control flow says, then drains events through deliver until none is left. Callbacks steer the
 * loop through the flow, redraw and exit fields, which run reads again between steps. The fake
 * supplies next_event from a locked queue in which markers separate the batches.
 */
#include "platform/window_system.hpp"

#include <utility>

namespace velk {

void WindowSystem::set_control_flow(ControlFlow flow, LoopClock::time_point until) {
  flow_ = flow;
  until_ = until;
}

std::vector<ControllerEvent> WindowSystem::take_controller_events() { return std::exchange(controller_events_, {}); }

void WindowSystem::deliver(LoopHandler& handler, const SystemEvent& event) {
  switch (event.kind) {
    case SystemEvent::Kind::Window:
      if (std::holds_alternative<RedrawRequested>(event.window)) {
        redraw_ = true;  // folded into the one redraw after the batch
      } else {
        handler.window_event(*this, event.window);
      }
      break;
    case SystemEvent::Kind::Suspend:
      handler.suspended(*this);
      break;
    case SystemEvent::Kind::Resume:
      handler.resumed(*this);
      break;
    case SystemEvent::Kind::Controller:
      // Bounded: a drain that never comes must not grow this without end.
      if (controller_events_.size() < 4096) controller_events_.push_back(event.controller);
      break;
    // A wake has done its work by ending the wait, and run handles Quit before calling this.
    case SystemEvent::Kind::Wake:
    case SystemEvent::Kind::Quit:
      break;
  }
}

bool WindowSystem::run(LoopHandler& handler) {
  // Clears an earlier exit, so run can be called again.
  exit_ = false;
  handler.resumed(*this);
  for (;;) {
    if (exit_) break;
    if (redraw_) {
      // Cleared before the callback, so a redraw requested while drawing is kept for another turn.
      redraw_ = false;
      handler.window_event(*this, RedrawRequested{});
      if (exit_) break;
    }
    handler.about_to_wait(*this);
    if (exit_) break;
    std::optional<SystemEvent> first;
    // A redraw asked for by the idle call itself is delivered without waiting.
    const ControlFlow flow = redraw_ ? ControlFlow::Poll : flow_;
    switch (flow) {
      case ControlFlow::Wait:
        first = next_event(true, std::nullopt);
        break;
      case ControlFlow::Poll:
        first = next_event(false, std::nullopt);
        break;
      case ControlFlow::WaitUntil:
        // A deadline already reached becomes a plain poll, so waiting events are still collected.
        first = until_ > now() ? next_event(true, until_) : next_event(false, std::nullopt);
        break;
    }
    // Once exit is set, events not yet fetched stay with the system.
    for (std::optional<SystemEvent> event = std::move(first); event && !exit_;
         event = next_event(false, std::nullopt)) {
      if (event->kind == SystemEvent::Kind::Quit) {
        exit_ = true;
        break;
      }
      deliver(handler, *event);
    }
  }
  return true;
}

// ---- the fake

void FakeWindowSystem::push(WindowEvent event) {
  SystemEvent e;
  e.kind = SystemEvent::Kind::Window;
  e.window = std::move(event);
  push_system(std::move(e));
}

void FakeWindowSystem::push_system(SystemEvent event) {
  // Locked because wake, which may come from any thread, also ends up here.
  std::lock_guard lock(mutex_);
  script_.push_back({false, std::move(event)});
}

void FakeWindowSystem::push_batch_end() {
  std::lock_guard lock(mutex_);
  script_.push_back({true, {}});
}

void FakeWindowSystem::wake() {
  ++wakes_;
  SystemEvent e;
  e.kind = SystemEvent::Kind::Wake;
  push_system(e);
}

bool FakeWindowSystem::create_window(const WindowOptions& options) {
  window_ = options;
  size = options.size;
  fullscreen = options.fullscreen;
  return true;
}

void FakeWindowSystem::set_icon(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t>) {
  icon_width = width;
  icon_height = height;
}

std::optional<SystemEvent> FakeWindowSystem::next_event(bool block, std::optional<LoopClock::time_point> deadline) {
  std::lock_guard lock(mutex_);
  if (!block) {
    if (script_.empty()) {
      // The 100,000th empty poll in a row answers Quit; a poll that finds an entry, or a blocking
      // call, starts the count again.
      if (++empty_polls_ < 100000) return std::nullopt;
      SystemEvent quit;
      quit.kind = SystemEvent::Kind::Quit;
      return quit;
    }
    empty_polls_ = 0;
    // The marker is used up and reported as nothing left, which ends the drain; the events behind
    // it wait for the next turn.
    if (script_.front().batch_end) {
      script_.pop_front();
      return std::nullopt;
    }
    SystemEvent e = std::move(script_.front().event);
    script_.pop_front();
    return e;
  }
  empty_polls_ = 0;
  // Recorded before the script is looked at, so waits answered at once are listed too.
  waits.push_back(deadline);
  while (!script_.empty() && script_.front().batch_end) script_.pop_front();
  if (script_.empty()) {
    if (deadline) {
      // The clock only moves forward, and only when no event was scripted to end the wait.
      if (*deadline > clock) clock = *deadline;
      return std::nullopt;
    }
    SystemEvent quit;
    quit.kind = SystemEvent::Kind::Quit;
    return quit;
  }
  SystemEvent e = std::move(script_.front().event);
  script_.pop_front();
  return e;
}

}  // namespace velk
