// SDL's virtual game controller for the pad tests, and a loop that hands a
// worker its controller events.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/joystick.hpp"
#include "platform/window_system.hpp"

namespace velk::testing {

// SDL's virtual game controller, attached for one test.
struct VirtualPad {
  int index = -1;
  SDL_Joystick* joystick = nullptr;
  VirtualPad() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
      ADD_FAILURE() << "SDL game controllers: " << SDL_GetError();
      return;
    }
    index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
    if (index < 0) ADD_FAILURE() << "virtual controller: " << SDL_GetError();
    joystick = SDL_JoystickOpen(index);
  }
  ~VirtualPad() {
    if (joystick) SDL_JoystickClose(joystick);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  std::int32_t instance() const { return SDL_JoystickInstanceID(joystick); }
};

// Hands controller events to a worker's drain through a loop of its own.
struct PadEvents : LoopHandler {
  FakeWindowSystem loop;
  void send(ControllerEvent e) {
    SystemEvent s;
    s.kind = SystemEvent::Kind::Controller;
    s.controller = e;
    loop.push_system(s);
    loop.run(*this);
  }
  void resumed(WindowSystem&) override {}
  void suspended(WindowSystem&) override {}
  void window_event(WindowSystem&, const WindowEvent&) override {}
  void about_to_wait(WindowSystem&) override {}
};

}  // namespace velk::testing
