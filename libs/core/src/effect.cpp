/*
 * Queues screen effect requests and later moves the whole queue into a pool, reusing free entries
 * before growing it; it also releases the picture that a supervisor holds.
 */
#include "velk/core/effect.hpp"

#include <algorithm>

namespace velk::core {

void EffectManager::push_screen_request(std::uint8_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2,
                                        std::int32_t p3) {
  ScreenEffect r;
  r.params = {p0, p1, p2, p3};
  r.type = type;
  screen_requests.push_back(r);
}

// Returns the pool indices filled, in request order. Indices stay right when push_back moves the
// storage, as pointers would not.
std::vector<std::uint64_t> EffectManager::take_screen_effects() {
  std::vector<std::uint64_t> spawned;
  if (screen_requests.empty()) return spawned;
  spawned.reserve(screen_requests.size());
  for (ScreenEffect r : screen_requests) {
    // Clock and state are set here and not on queueing, so an effect starts at frame 0 however
    // long it waited.
    r.prev_frame = -999;
    r.frame = 0;
    r.state = 0;
    const auto free = std::find_if(screen_effects.begin(), screen_effects.end(),
                                   [](const ScreenEffect& e) { return e.state == SCREEN_EFFECT_FREE; });
    if (free != screen_effects.end()) {
      *free = r;
      spawned.push_back(static_cast<std::uint64_t>(free - screen_effects.begin()));
    } else {
      screen_effects.push_back(r);
      spawned.push_back(screen_effects.size() - 1);
    }
  }
  screen_requests.clear();
  return spawned;
}

}  // namespace velk::core

// Minimal until the effects land: the held picture is freed; the screen
// effect of type 2 that these start belongs to the effect manager.
#include "velk/core/supervisor.hpp"
#include "velk/core/world.hpp"

namespace velk::core {

void EffectManager::scene_clear(Supervisor* supervisor, World& world) {
  if (supervisor != nullptr && supervisor->texture) {
    world.draw_list.free_texture(*supervisor->texture);
    // Emptying the handle keeps a second call from freeing the same texture again.
    supervisor->texture.reset();
  }
}

void EffectManager::scene_fade(World&) {}

}  // namespace velk::core
