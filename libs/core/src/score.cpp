#include "velk/core/score.hpp"

#include "velk/core/game_host.hpp"
#include "velk/core/world.hpp"

namespace velk::core {

void update_total_time(WorldState& state, std::uint64_t now_ms) {
  auto& t = state.globals.score.total_time;
  if (state.globals.total_timer && now_ms > *state.globals.total_timer) {
    std::uint64_t ms = std::uint64_t{t.millis} + (now_ms - *state.globals.total_timer);
    std::uint64_t s = t.seconds + ms / 1000;
    std::uint64_t m = t.minutes + s / 60;
    const std::uint64_t h = t.hours + m / 60;
    t.millis = static_cast<std::uint32_t>(ms % 1000);
    t.seconds = static_cast<std::uint32_t>(s % 60);
    t.minutes = static_cast<std::uint32_t>(m % 60);
    t.hours = static_cast<std::uint32_t>(h);
  }
  state.globals.total_timer = now_ms;
}

std::vector<std::uint8_t> write_score_dat(WorldState& state, GameRng& rng, std::uint8_t /*flag*/, GameHost& host) {
  const std::int64_t now = host.game_clock_ms();
  update_total_time(state, now < 0 ? 0 : static_cast<std::uint64_t>(now));
  // The file's scramble takes two draws.
  rng.next_u16();
  rng.next_u16();
  // Building and writing the file's chunks belongs to the score file; until
  // it is there nothing is written, so no save is ever replaced by an empty one.
  state.globals.score_valid = true;
  return {};
}

bool load_score_dat(World& world, std::optional<std::span<const std::uint8_t>> bytes, std::uint64_t clock_ms) {
  auto& g = world.state.globals;
  g.score_valid = false;
  if (!bytes) g.score = ScoreData{};
  // Reading a file's chunks into the record belongs to the score file; until
  // it is there the record in hand stays.
  g.total_timer = clock_ms;
  return true;
}

}  // namespace velk::core
