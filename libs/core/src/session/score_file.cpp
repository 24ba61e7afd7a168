/*
 * Moves the score record between score.dat and the world's globals. Loading parses the bytes or
 * builds a default record, copies the clear flags out into separate live arrays and starts the
 * play timer. Writing runs the other way: it folds the live flags and the elapsed time back into
 * the record, encodes it, and touches the disk only when the config is dirty and the chunks differ
 * from those last saved. Shutdown and the save from a clone both go through that writer, then
 * store the config under the same dirty flag.
 */
#include "velk/core/session/score_file.hpp"

#include <limits>
#include <memory>
#include <string_view>

#include "velk/base/log.hpp"
#include "velk/core/front_end/front_end.hpp"
#include "velk/core/session/score.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/world/game_host.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/scoredat.hpp"

namespace velk::core {
namespace {

constexpr std::uint64_t MS_PER_HOUR = 3'600'000;
// The loops below count with CLEAR_ROWS over arrays sized by the file format, so a mismatch has to
// stop the build.
static_assert(CLEAR_ROWS == formats::CLEAR_RECORD_COUNT && CLEAR_DIFFICULTIES == formats::DIFFICULTY_COUNT);

// The version list kept from the game folder, read as text.
std::optional<std::string_view> folder_version_list(const GameGlobals& g) {
  // The returned view borrows the marker's bytes in the globals and must not outlive them.
  if (!g.version_marker) return std::nullopt;
  const auto& b = *g.version_marker;
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace

// Adds the time since the previous call and restarts the timer, so no interval counts twice;
// without a timer it only starts one. For example 0:59:59.500 plus 700 ms totals 3,600,200 ms,
// which splits into 1:00:00.200.
void update_total_time(WorldState& state, std::uint64_t now_ms) {
  auto& g = state.globals;
  auto& t = g.score.play_status.total_time;  // hours, minutes, seconds, milliseconds
  if (g.total_timer) {
    // A clock that went backwards counts as no time; the unsigned subtraction would otherwise wrap
    // to a huge delta.
    const std::uint64_t delta = now_ms > *g.total_timer ? now_ms - *g.total_timer : 0;
    // The fields come from the file and may be out of range: summing them in
    // 64 bits and splitting again renormalises them.
    const std::uint64_t total = std::uint64_t{t[0]} * MS_PER_HOUR + std::uint64_t{t[1]} * 60'000 +
                                std::uint64_t{t[2]} * 1000 + t[3] + delta;
    const std::uint64_t hours = total / MS_PER_HOUR;
    t[0] = hours > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(hours);
    t[1] = static_cast<std::uint32_t>(total / 60'000 % 60);
    t[2] = static_cast<std::uint32_t>(total / 1000 % 60);
    t[3] = static_cast<std::uint32_t>(total % 1000);
  }
  g.total_timer = now_ms;
}

void save_score_bytes(WorldState& state, GameHost& host, std::span<const std::uint8_t> bytes,
                      std::vector<std::uint8_t> chunks) {
  auto& g = state.globals;
  // The header's random bytes change with every build of the file: the
  // record's chunks say whether anything worth writing changed.
  if (!g.config_dirty || g.score_saved == chunks) return;
  host.write_file("score.dat", bytes);
  // Remembering the chunks turns the next call with an unchanged record into a no-op.
  g.score_saved = std::move(chunks);
}

// Advances the play time and draws twice from rng even when nothing is saved, so a caller that
// must not disturb a running game passes a clone's state and generator.
std::vector<std::uint8_t> write_score_dat(WorldState& state, GameRng& rng, std::uint8_t regroup, GameHost& host,
                                          bool save) {
  auto& g = state.globals;
  if (regroup != 0) {
    regroup_high_scores(g.score.high_scores);
    if (g.config.slow_mode != 0) copy_spell_records(g.score, g.spell_snapshot);
  }
  // The live arrays hold the current flags, and encoding before this copy would store the ones
  // from the last load or write.
  for (std::size_t row = 0; row < CLEAR_ROWS; ++row) {
    g.score.clears[row].no_continue = g.no_continue_clears[row];
    g.score.clears[row].cleared = g.all_clears[row];
  }
  const std::int64_t now = host.game_clock_ms();
  update_total_time(state, now < 0 ? 0 : static_cast<std::uint64_t>(now));
  // The header's two random bytes: the low byte of one draw each.
  const auto random1 = static_cast<std::uint8_t>(rng.next_u16() & 0xFF);
  const auto random2 = static_cast<std::uint8_t>(rng.next_u16() & 0xFF);
  std::vector<std::uint8_t> bytes = formats::encode_score_dat(g.score, random1, random2);
  g.score_valid = true;
  if (save && g.config_dirty) save_score_bytes(state, host, bytes, formats::score_dat_chunks(g.score));
  return bytes;
}

// Returns false only when bytes were given and did not parse. Absent bytes are a normal first
// start: the default record is used and the result is true, but score_valid stays false in both
// cases.
bool load_score_dat(World& world, std::optional<std::span<const std::uint8_t>> bytes, std::uint64_t clock_ms) {
  auto& g = world.state.globals;
  g.score_valid = false;
  const std::optional<std::string_view> versions = folder_version_list(g);
  bool ok = true;
  if (bytes) {
    auto parsed = formats::parse_score_dat(*bytes, versions);
    if (parsed) {
      g.score = std::move(*parsed);
      g.score_valid = true;
    } else {
      base::log::warn("velk_core::gamemgr", "score.dat: {}", parsed.error().display());
      g.score = formats::ScoreData::make_default(versions);
      ok = false;
    }
  } else {
    g.score = formats::ScoreData::make_default(versions);
  }
  for (std::size_t row = 0; row < CLEAR_ROWS; ++row) {
    g.no_continue_clears[row] = g.score.clears[row].no_continue;
    g.all_clears[row] = g.score.clears[row].cleared;
  }
  g.total_timer = clock_ms;
  return ok;
}

void World::shutdown() {
  Sound& sound = state.sound;
  if (sound.midi())
    sound.commands.emplace_back(std::in_place_type<output::MidiCommand>, std::in_place_type<output::MidiStop>);
  // The stop queued above reaches the sink only through this drain.
  drain_audio_commands(*this);
  (void)write_score_dat(state, state.rng, 1, *host);
  if (state.globals.config_dirty) {
    const auto record = config_for_saving(state).encode();
    host->write_file("velk.cfg", record);
  }
}

std::vector<std::uint8_t> save_score_from_clone(World& world) {
  // The copy has its own generator and records: the live World is untouched.
  // It is built on the heap: the state is half a megabyte.
  const std::unique_ptr<WorldState> copy(new WorldState(world.clone()));
  std::vector<std::uint8_t> bytes = write_score_dat(*copy, copy->rng, 1, *world.host);
  // Hands the saved chunks back so the live world's next save compares against what was last
  // written. The copy's other changes, such as its play time, are dropped with it.
  world.state.globals.score_saved = copy->globals.score_saved;
  if (copy->globals.config_dirty) {
    const auto record = config_for_saving(*copy).encode();
    world.host->write_file("velk.cfg", record);
  }
  return bytes;
}

void update_last_word_unlocks(World& world) {
  auto& g = world.state.globals;
  // Works on a copy of the rows with the live flags laid over it, leaving it to write_score_dat to
  // put those flags into the record.
  std::array<ClearRecord, formats::CLEAR_RECORD_COUNT> clears = g.score.clears;
  for (std::size_t row = 0; row < CLEAR_ROWS; ++row) {
    clears[row].no_continue = g.no_continue_clears[row];
    clears[row].cleared = g.all_clears[row];
  }
  update_last_word_unlocks(g.score, clears);
}

}  // namespace velk::core
