// Saving and loading "score.dat" for the World: the play-time record, the
// working clear masks copied in and out of the score record, and the file
// written through the GameHost, which refuses it while saving is off.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velk::core {

struct World;
struct WorldState;
struct GameRng;
class GameHost;

// Adds the time since `total_timer` to the play-time record (0 when the clock
// went back) and restarts the timer at `now_ms`; nothing is added before the
// timer was first started.
void update_total_time(WorldState& state, std::uint64_t now_ms);

// Builds "score.dat" from the state: with `regroup` set the high scores are
// regrouped (and in slow mode the spell-card records go back to the game
// start's snapshot), the clear masks and the play time go into the record,
// two generator draws give the header's random bytes. Sets `score_valid`,
// writes the file through the host (unless `save` is off) while saving is
// allowed (`config_dirty`) and the record differs from the one the save
// folder holds, and returns its bytes.
std::vector<std::uint8_t> write_score_dat(WorldState& state, GameRng& rng, std::uint8_t regroup, GameHost& host,
                                          bool save = true);
// Writes bytes that write_score_dat built without saving them, by the same
// rule; `chunks` are those of the record they hold (score_dat_chunks).
void save_score_bytes(WorldState& state, GameHost& host, std::span<const std::uint8_t> bytes,
                      std::vector<std::uint8_t> chunks);

// Puts the record read from the bytes (the default one without them, or when
// they are rejected, which is logged) into the World, with its clear masks,
// and starts the play clock at `clock_ms`. False only when bytes were given
// and rejected.
bool load_score_dat(World& world, std::optional<std::span<const std::uint8_t>> bytes, std::uint64_t clock_ms);

// Writes "score.dat" (regrouped) and, while saving is allowed, "velk.cfg"
// from a deep copy of the World; the live World, its generator included, is
// left as it was. Gives the score file's bytes.
std::vector<std::uint8_t> save_score_from_clone(World& world);

// The Last Word unlocks over the World's working clear masks (the record's
// own masks are only as new as the last save).
void update_last_word_unlocks(World& world);

}  // namespace velk::core
