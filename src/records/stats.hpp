// Play statistics: while a game runs, the session's recorder watches the
// World after every logic frame and appends what happened (a run starts,
// changes stage, loses a life, bombs, meets or ends a spell card, continues,
// ends) to "stats.jsonl" in the save folder, one compact JSON object per
// line. The launcher's Stats tab reads the lines back with the parser here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stats_line.hpp"

namespace velk {

struct Settings;

namespace core {
struct World;
struct WorldState;
}  // namespace core

// What the recorder reads of the World after a logic frame.
struct StatsObservation {
  std::int32_t scene = 0;
  std::uint32_t flags = 0;        // the game-mode word
  bool game_manager = false;      // a stage is loaded
  bool config_dirty = false;      // saving is enabled
  std::uint8_t shot_type = 0;
  std::int32_t difficulty = 0;
  std::uint64_t stage_index = 0;
  std::uint8_t pause_menu = 0;
  bool continue_menu = false;
  struct PlayerCounters {
    std::int32_t miss_count = 0;
    std::int32_t bombs_count = 0;
    std::uint8_t continues_used = 0;
    std::uint64_t score = 0;  // units of ten points
  };
  std::optional<PlayerCounters> player;
  // The spell-card state, present with the enemy manager.
  struct SpellCardState {
    bool captured = false;  // the last card was captured
    // The card in progress (its number below 65,536), with its Shift-JIS name.
    std::optional<std::uint16_t> card;
    std::vector<std::uint8_t> name;
  };
  std::optional<SpellCardState> spell;
};

// The observation of the World as it stands.
StatsObservation observe_stats(const core::WorldState& world);

// The per-session recorder: a state machine over observations. `step` does
// no I/O; `observe_stats_frame` steps and writes.
struct StatsRecorder {
  explicit StatsRecorder(std::filesystem::path file) : file(std::move(file)) {}

  enum class Run : std::uint8_t { WithoutCounters = 0, WithCounters = 1, None = 2 };

  std::filesystem::path file;
  Run run = Run::None;
  std::uint64_t snapshot_score = 0;
  std::int32_t snapshot_deaths = 0;
  std::int32_t snapshot_bombs = 0;
  std::uint8_t snapshot_continues = 0;
  std::uint64_t run_frames = 0;
  std::uint64_t run_score = 0;
  bool spell_active = false;
  std::uint16_t spell_card = 0;
  std::uint8_t run_stage = 0;
  bool left_game = false;  // outside the game scenes since the last run began
  bool failure_reported = false;

  // The events of one logic frame, in the order they happened.
  std::vector<StatsEvent> step(const StatsObservation& world);
  // Closes a run in progress as a window close does: spell_end (not
  // captured) for a card in progress, then end with reason "quit".
  std::vector<StatsEvent> finish();
};

// Appends the events to the recorder's file as one write, stamped with one
// time; an empty list does nothing. The folders are made when missing, and a
// last line left without its line feed is closed first. A failure is logged
// once per recorder and the events are lost.
void record_stats_event(StatsRecorder& recorder, std::span<const StatsEvent> events);
void record_stats_event(StatsRecorder& recorder, std::span<const StatsEvent> events, std::uint64_t t);

// The session's recorder: made when `stats` is on, the run is no tool run
// and the settings give a save folder; otherwise none.
std::unique_ptr<StatsRecorder> make_stats_recorder(const Settings& settings);

// After a logic frame: step, then write that frame's events.
void observe_stats_frame(StatsRecorder& recorder, const core::World& world);
// When the session drops: close a run in progress and write its events.
void finish_stats_run(StatsRecorder& recorder);

}  // namespace velk
