// The front-end screens (task kind 1): the title with its main menu, the
// result screen, the endings and the music room. One of them is active at a
// time; its state is the World's `front_end`.
#pragma once

#include <cstdint>
#include <variant>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"

#include "velk/core/box.hpp"
#include "velk/formats/config.hpp"

namespace velk::core {

struct MainMenu {
  std::uint32_t state = 0;
};
struct ResultScreen {
  std::int32_t state = 0;
  std::int32_t frame = 0;
};
struct Ending {
  std::int32_t fade_kind = 0;
};
struct World;
struct Supervisor;

struct MusicRoom {
  std::int32_t playing = 0;

  // Stores the room as front-end screen 4 and registers the front-end task
  // (calc 4, draw 3).
  static Expected<void, Error> open(Supervisor& supervisor, World& world, MusicRoom room);
};

// The active screen; the variant's index is the screen kind (0 none,
// 1 MainMenu, 2 ResultScreen, 3 Ending, 4 MusicRoom).
using FrontEndScreen = std::variant<std::monostate, Box<MainMenu>, Box<ResultScreen>, Box<Ending>, Box<MusicRoom>>;

struct WorldState;

// The configuration every "velk.cfg" writer saves.
formats::GameConfig config_for_saving(const WorldState& state);

}  // namespace velk::core
