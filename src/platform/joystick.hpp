// Gamepads on SDL's game controllers: the worker drains the controller events
// the window system gathered (connect and disconnect logs, a queue of fresh
// presses, the select and activity flags) and reads the first connected pad
// into a PadState once per logic frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.hpp"
#include "platform/window_system.hpp"

namespace velk {

// One pad's buttons and axes as SDL reports them: the controller buttons in
// SDL's order (A, B, X, Y, back, guide, start, left stick, right stick, left
// shoulder, right shoulder, d-pad up, down, left, right, misc...), and the
// axes (left x, left y, right x, right y, left trigger, right trigger) in
// -32768..32767, vertical axes growing downwards.
struct PadReading {
  std::array<bool, 21> buttons{};
  std::array<std::int16_t, 6> axes{};
};

// The PadState bit of an SDL controller button; none for guide and the extras.
std::optional<std::uint8_t> pad_code_of_sdl_button(std::uint8_t sdl_button);

// The two analog triggers read as buttons: pressed past 0.75, released below
// 0.65 (in between they keep their state).
struct TriggerLatch {
  bool left = false, right = false;
  // Updates from the two trigger axes; answers the codes newly pressed.
  std::vector<std::uint8_t> update(std::int16_t left_axis, std::int16_t right_axis);
};

// The PadState of a reading: buttons by the code table, LeftZ/RightZ past 0.5,
// the right stick's four directions past 0.5 (up is right-y below −0.5), the
// latched triggers, and the left stick in thousandths, down positive.
PadState pad_state_of(const PadReading& reading, const TriggerLatch& triggers);

class JoystickWorker final : public GamepadPoller {
 public:
  static constexpr std::size_t QUEUE_CAP = 16;
  explicit JoystickWorker(WindowSystem& loop);
  ~JoystickWorker() override;
  JoystickWorker(const JoystickWorker&) = delete;
  JoystickWorker& operator=(const JoystickWorker&) = delete;

  // Applies the gathered controller events.
  void drain();
  // Applies one event (the drain's step; tests feed it directly).
  void apply(const ControllerEvent& event, const std::string& name);
  PadState poll_gamepads() override;

  bool connected() const { return !pads_.empty(); }
  // The first attached pad's mapping name, else its device name; without
  // one the first device name seen since the worker started; else none.
  std::optional<std::string> connected_pad_name() const;
  std::vector<std::uint8_t> take_pressed() { return std::exchange(pressed_, {}); }
  bool take_menu_pressed() { return std::exchange(menu_pressed_, false); }
  bool take_active() { return std::exchange(active_, false); }

 private:
  void press(std::uint8_t code);
  WindowSystem& loop_;
  std::vector<void*> pads_;  // SDL_GameController*, in connection order
  std::vector<std::int32_t> ids_;
  std::vector<std::string> device_names_;  // every pad opened, in order
  std::vector<std::uint8_t> pressed_;
  bool menu_pressed_ = false;
  bool active_ = false;
  TriggerLatch triggers_;
};

}  // namespace velk
