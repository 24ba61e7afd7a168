/*
 * Turns SDL game controllers into the program's pad codes, along two paths. Draining takes the
 * window system's controller events, opens and closes pads, and collects fresh presses and flags,
 * which the take functions hand over once and clear. Polling drains first, then reads the first
 * pad's present buttons and axes into a bit mask. The paths share the list of open pads, whose ids
 * lie in a parallel list at the same index, and the trigger latch, which draining updates and
 * polling just reads.
 */
#include "platform/joystick.hpp"

#include <SDL.h>

#include <algorithm>

#include "velk/base/log.hpp"

namespace velk {
namespace {

constexpr const char* JOYSTICK_LOG = "velk::joystick";
// The gap between the two thresholds stops a trigger resting near one of them from firing
// repeatedly: at 22000 a held trigger stays held and a free one stays free.
constexpr std::int32_t PRESS = 24576;    // 0.75 of 32767, rounded up
constexpr std::int32_t RELEASE = 21299;  // 0.65
constexpr std::int32_t HALF = 16384;     // past 0.5

std::int32_t thousandths(std::int16_t v) {
  // The product needs 32 bits. Division drops the fraction, so values within 32 of the centre
  // become 0.
  const std::int32_t t = static_cast<std::int32_t>(v) * 1000 / 32767;
  return std::clamp(t, -1000, 1000);
}

}  // namespace

std::optional<std::uint8_t> pad_code_of_sdl_button(std::uint8_t b) {
  // SDL: A B X Y back guide start leftstick rightstick leftshoulder rightshoulder up down left right.
  static constexpr std::array<std::int8_t, 15> CODES{0, 1, 2, 3, 8, -1, 9, 10, 11, 4, 5, 12, 13, 14, 15};
  // Codes 6 and 7 are absent from the table because the analog triggers supply them. Back, SDL's
  // button 4, becomes code 8, the one press treats as the menu button.
  if (b >= CODES.size() || CODES[b] < 0) return std::nullopt;
  return static_cast<std::uint8_t>(CODES[b]);
}

// A code is answered just on the crossing: readings of 25000, 22000, 21000 and 25000 give a press,
// a hold, a release and a second press.
std::vector<std::uint8_t> TriggerLatch::update(std::int16_t l, std::int16_t r) {
  std::vector<std::uint8_t> pressed;
  auto step = [&](bool& held, std::int16_t v, std::uint8_t code) {
    if (!held && v >= PRESS) {
      held = true;
      pressed.push_back(code);
    } else if (held && v < RELEASE) {
      held = false;
    }
  };
  step(left, l, 6);
  step(right, r, 7);
  return pressed;
}

PadState pad_state_of(const PadReading& r, const TriggerLatch& t) {
  PadState s;
  for (std::uint8_t b = 0; b < r.buttons.size(); ++b) {
    if (!r.buttons[b]) continue;
    if (auto code = pad_code_of_sdl_button(b)) s.buttons |= 1u << *code;
  }
  if (t.left) s.buttons |= 1u << 6;
  if (t.right) s.buttons |= 1u << 7;
  // The same trigger axes give two more bits without a latch, so a trigger at 20000 sets bit 16
  // while bit 6 may still be clear.
  if (r.axes[4] > HALF) s.buttons |= 1u << 16;
  if (r.axes[5] > HALF) s.buttons |= 1u << 17;
  if (r.axes[3] < -HALF) s.buttons |= 1u << 18;
  if (r.axes[3] > HALF) s.buttons |= 1u << 19;
  if (r.axes[2] < -HALF) s.buttons |= 1u << 20;
  if (r.axes[2] > HALF) s.buttons |= 1u << 21;
  s.x = thousandths(r.axes[0]);
  s.y = thousandths(r.axes[1]);
  return s;
}

JoystickWorker::JoystickWorker(WindowSystem& loop) : loop_(loop) {
  // Pads plugged in before the loop started arrive as added events too, but
  // only once: a worker started after another one took them (the game's after
  // the launcher's) opens the pads already attached itself. Their added events
  // that may still come are then skipped by their ids.
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) return;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (!SDL_IsGameController(i)) continue;
    SDL_GameController* c = SDL_GameControllerOpen(i);
    if (!c) continue;
    // The instance id stays with a pad while it is connected, whereas the device index i can shift
    // as others come and go.
    const std::int32_t id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
    if (std::find(ids_.begin(), ids_.end(), id) != ids_.end()) {
      SDL_GameControllerClose(c);
      continue;
    }
    pads_.push_back(c);
    ids_.push_back(id);
    const char* n = SDL_GameControllerName(c);
    device_names_.emplace_back(n ? n : "gamepad");
  }
}

JoystickWorker::~JoystickWorker() {
  for (void* p : pads_) SDL_GameControllerClose(static_cast<SDL_GameController*>(p));
}

void JoystickWorker::press(std::uint8_t code) {
  // Set ahead of the queue check, so a menu press is noticed even when the queue is full and the
  // code itself is dropped.
  if (code == 8) menu_pressed_ = true;
  if (pressed_.size() < QUEUE_CAP) pressed_.push_back(code);
}

void JoystickWorker::apply(const ControllerEvent& e, const std::string& name) {
  switch (e.kind) {
    case ControllerEvent::Kind::Added:
      base::log::info(JOYSTICK_LOG, "gamepad connected: {}", name);
      break;
    case ControllerEvent::Kind::Removed:
      base::log::info(JOYSTICK_LOG, "gamepad disconnected: {}", name);
      break;
    case ControllerEvent::Kind::Button:
      if (!e.pressed) break;
      // Activity counts before the code lookup, so a button without a code, such as guide, still
      // marks the pad as in use.
      active_ = true;
      if (auto code = pad_code_of_sdl_button(e.index)) press(*code);
      break;
    case ControllerEvent::Kind::Axis:
      // Small stick drift is ignored: 9862 gives 300 and does not count, 9863 gives 301 and does.
      if (std::abs(thousandths(e.value)) > 300) active_ = true;
      break;
  }
}

void JoystickWorker::drain() {
  for (const ControllerEvent& e : loop_.take_controller_events()) {
    std::string name;
    if (e.kind == ControllerEvent::Kind::Added) {
      // For an added pad the event's device is an index to open; for a removed one it is the
      // instance id searched for below.
      if (SDL_GameController* c = SDL_GameControllerOpen(e.device)) {
        const std::int32_t id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
        if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) {
          pads_.push_back(c);
          ids_.push_back(id);
          const char* n = SDL_GameControllerName(c);
          name = n ? n : "gamepad";
          device_names_.push_back(name);
        } else {
          // SDL counts the opens of a pad, so this gives back the extra one and leaves the first
          // handle usable.
          SDL_GameControllerClose(c);
          continue;
        }
      } else {
        continue;
      }
    } else if (e.kind == ControllerEvent::Kind::Removed) {
      auto it = std::find(ids_.begin(), ids_.end(), e.device);
      if (it == ids_.end()) continue;
      const std::size_t i = static_cast<std::size_t>(it - ids_.begin());
      auto* c = static_cast<SDL_GameController*>(pads_[i]);
      // The name belongs to the controller, so it is copied before the close.
      const char* n = SDL_GameControllerName(c);
      name = n ? n : "gamepad";
      SDL_GameControllerClose(c);
      // Both lists lose the same index, which keeps them parallel and moves the next oldest pad to
      // the front when the first one leaves.
      pads_.erase(pads_.begin() + static_cast<std::ptrdiff_t>(i));
      ids_.erase(it);
    }
    apply(e, name);
  }
  // Triggers are read after the events, so a pad just removed is not asked. Their presses come
  // from the first pad, while button events are taken from whichever pad sent them.
  if (!pads_.empty()) {
    auto* c = static_cast<SDL_GameController*>(pads_.front());
    for (std::uint8_t code :
         triggers_.update(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT),
                          SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT))) {
      active_ = true;
      press(code);
    }
  }
}

PadState JoystickWorker::poll_gamepads() {
  // Draining first brings the pad list and the trigger latch up to date for the reading below.
  drain();
  if (pads_.empty()) return {};
  auto* c = static_cast<SDL_GameController*>(pads_.front());
  PadReading r;
  for (int b = 0; b < static_cast<int>(r.buttons.size()); ++b) {
    r.buttons[static_cast<std::size_t>(b)] =
        SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)) != 0;
  }
  for (int a = 0; a < 6; ++a) r.axes[static_cast<std::size_t>(a)] =
      SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a));
  return pad_state_of(r, triggers_);
}

std::optional<std::string> JoystickWorker::connected_pad_name() const {
  for (void* pad : pads_) {
    auto* c = static_cast<SDL_GameController*>(pad);
    if (!SDL_GameControllerGetAttached(c)) continue;
    // A mapping of the library's own names the pad; else the system's device name.
    if (char* mapping = SDL_GameControllerMapping(c)) {
      SDL_free(mapping);
      if (const char* n = SDL_GameControllerName(c)) return std::string(n);
    }
    if (const char* n = SDL_JoystickName(SDL_GameControllerGetJoystick(c))) return std::string(n);
  }
  // Names stay in this list after a disconnect, so an unplugged pad can still be named.
  if (!device_names_.empty()) return device_names_.front();
  return std::nullopt;
}

}  // namespace velk
