// The checks every whole game shares: the run's values carried from stage to
// stage, the name entered into the high-score list, and the saved replay
// played back against the live run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "velk/core/session/replay.hpp"
#include "velk/core/session/score.hpp"
#include "velk/formats/replay.hpp"

#include "story_driver.hpp"

namespace velk::core::story {

// The ending screen's index of the staff roll a good ending chains to.
inline constexpr std::int32_t ENDING_STAFF_ROLL = 12;
inline constexpr std::int32_t ENDING_STAFF_ROLL_6B = 13;
// Bits of the clear and practice words beside the stages' own.
inline constexpr std::uint16_t CLEARED_6B = 0x4000;
inline constexpr std::uint16_t CLEARED_6A = 0x8000;
// The stage-clear state and the game-cleared bit in the trace's mode flags.
inline constexpr std::uint64_t STAGE_CLEAR_STATE = 0x60;
inline constexpr std::uint64_t GAME_CLEARED = 0x10;
// Mode flags a World keeps from its earlier runs and a playback (in a fresh
// one) does not have: the title's unlock notices already shown and the road
// taken after stage 5 (each run's own conversation there sets it again; the
// stages a run takes are compared on their own).
inline constexpr std::uint64_t EARLIER_RUNS = 0x38000 | 0x1800;

// The stage bits a run leaves in its clear words: the first stage's bit that
// every word starts with, and the bit of each stage it started.
inline std::uint16_t route_bits(const StoryRun& run) {
  std::uint16_t bits = 1;
  for (const Session& s : run.sessions) bits = static_cast<std::uint16_t>(bits | (1u << (s.stage % 9)));
  return bits;
}

// A run starts from nothing but its lives and bombs; each next stage goes on
// with the score, lives, bombs, power, graze, point items and continues the
// previous stage ended with, and starts its own stage counters at zero.
inline void expect_carried(const StoryRun& run, const LoadedWorld& lw) {
  ASSERT_FALSE(run.sessions.empty());
  const RunState& first = run.sessions.front().start;
  EXPECT_EQ(first.score, 0);
  EXPECT_EQ(first.graze, 0);
  EXPECT_EQ(first.power, 0.0f);
  EXPECT_EQ(first.continues_used, 0);
  EXPECT_EQ(first.lives, static_cast<float>(lw.world->state.globals.config_record[28]));
  for (std::size_t i = 1; i < run.sessions.size(); ++i) {
    const RunState& before = run.sessions[i - 1].last;
    const RunState& after = run.sessions[i].start;
    SCOPED_TRACE(fmt::format("into stage {}", stage_slot_name(run.sessions[i].stage)));
    EXPECT_EQ(after.score, before.score);
    EXPECT_EQ(after.shown_score, before.score);
    EXPECT_EQ(after.high_score, before.high_score);
    EXPECT_EQ(after.lives, before.lives);
    EXPECT_EQ(after.bombs, before.bombs);
    EXPECT_EQ(after.power, before.power);
    EXPECT_EQ(after.graze, before.graze);
    EXPECT_EQ(after.point_items, before.point_items);
    EXPECT_EQ(after.continues_used, before.continues_used);
    EXPECT_EQ(after.stage_graze, 0);
    EXPECT_EQ(after.stage_point_items, 0);
  }
}

// Every stage of the run added to the score.
inline void expect_scored_in_every_stage(const StoryRun& run) {
  for (const Session& s : run.sessions) EXPECT_GT(s.last.score, s.start.score) << stage_slot_name(s.stage);
}

// The game's final score as the result screen took it.
inline std::uint32_t final_score(const StoryRun& run) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(run.sessions.back().last.score, 0, 999'999'999));
}

// The name typed at the name entry stands in the list of the run's shot type
// and difficulty, with the run's score and the cleared-game stage mark.
inline void expect_name_entered(const formats::ScoreData& score, const StoryRun& run, std::uint8_t shot_type,
                                std::uint8_t difficulty, const std::string& name) {
  std::string padded = name;
  padded.resize(8, ' ');
  bool found = false;
  for (const HighScoreRecord& r : high_score_table(score.high_scores, shot_type, difficulty)) {
    if (high_score_name(r) == padded && high_score_value(r) == final_score(run)) found = true;
  }
  EXPECT_TRUE(found) << "no entry \"" << padded << "\" with " << final_score(run);
}

// The fields in which two trace records differ, as "name a/b" pairs.
inline std::string trace_difference(const TraceRecord& a, const TraceRecord& b) {
  static constexpr std::pair<const char*, std::uint64_t TraceRecord::*> FIELDS[] = {
      {"game_frame", &TraceRecord::game_frame},
      {"demo_frames", &TraceRecord::demo_frames},
      {"replay_input", &TraceRecord::replay_input},
      {"rng_state", &TraceRecord::rng_state},
      {"rng_draws", &TraceRecord::rng_draws},
      {"player_x", &TraceRecord::player_x},
      {"player_y", &TraceRecord::player_y},
      {"player_state", &TraceRecord::player_state},
      {"score", &TraceRecord::score},
      {"graze", &TraceRecord::graze},
      {"point_items", &TraceRecord::point_items},
      {"lives", &TraceRecord::lives},
      {"bombs", &TraceRecord::bombs},
      {"power", &TraceRecord::power},
      {"player_gauge", &TraceRecord::player_gauge},
      {"time_points", &TraceRecord::time_points},
      {"bullet_count", &TraceRecord::bullet_count},
      {"enemy_count", &TraceRecord::enemy_count},
      {"shot_value", &TraceRecord::shot_value},
      {"boss_active", &TraceRecord::boss_active},
      {"boss_slots", &TraceRecord::boss_slots},
      {"mode_flags", &TraceRecord::mode_flags},
      {"origin", &TraceRecord::origin},
      {"zero_24", &TraceRecord::zero_24},
      {"zero_25", &TraceRecord::zero_25},
      {"calc_number", &TraceRecord::calc_number},
      {"scene", &TraceRecord::scene},
      {"zero_28", &TraceRecord::zero_28},
      {"menu_mode", &TraceRecord::menu_mode},
      {"menu_cursor", &TraceRecord::menu_cursor},
      {"event_value", &TraceRecord::event_value},
      {"pause_menu", &TraceRecord::pause_menu},
      {"input", &TraceRecord::input},
      {"stage_index", &TraceRecord::stage_index},
      {"stage_hold", &TraceRecord::stage_hold},
      {"demo_index", &TraceRecord::demo_index}};
  std::string out;
  for (const auto& [name, field] : FIELDS) {
    if (a.*field != b.*field) out += fmt::format(" {} {}/{}", name, a.*field, b.*field);
  }
  return out;
}

// The replay saved into `slot` holds one record for each stage of the run;
// played back from its first stage to its last it goes through the same
// stages and its trace equals the live run's on every game frame of every
// stage. Fields different by design are compared by their own rule: the
// replay bit of the mode flags and the bits earlier runs left in them; the live input, neutral in playback; the
// recorded input word, which the recording sets after a frame's play and the
// playback before it (the word itself is in the replay file); the draws
// counted since the World was built, which a playback's run start and stage
// loads count differently (the generator's state itself is compared); and the
// calc count and the record's origin: a playback runs a conversation
// two or three game frames to a shown frame, and the frames it runs on the way
// are written as chain restarts.
inline void expect_replay_retraces(const LoadedWorld& lw, const StoryRun& live, std::uint32_t slot) {
  const auto it = lw.host->saves.find(replay_slot_path(slot));
  ASSERT_NE(it, lw.host->saves.end()) << "no replay saved in slot " << slot;
  auto parsed = formats::parse_replay(it->second, version_list(*lw.world));
  ASSERT_TRUE(parsed) << parsed.error().display();
  std::size_t present = 0;
  for (const auto& st : parsed->stages) present += st ? 1 : 0;
  EXPECT_EQ(present, live.sessions.size());

  const StoryRun played = play_back(it->second);
  EXPECT_EQ(played.stages(), live.stages());
  const auto recorded = by_stage_frame(live.trace);
  const auto replayed = by_stage_frame(played.trace);
  std::size_t compared = 0;
  std::map<std::uint64_t, bool> cleared;  // the live stage has reached its clear
  for (const auto& [key, r] : recorded) {
    // From its clear on, the live run waits for the confirm press (or marks
    // the game cleared on a final stage); a playback goes on to the next stage
    // (or leaves for the title) at once.
    if ((r.mode_flags & (STAGE_CLEAR_STATE | GAME_CLEARED)) != 0) cleared[key.first] = true;
    if (cleared[key.first]) continue;
    const auto at = replayed.find(key);
    if (at == replayed.end()) continue;
    TraceRecord p = at->second;
    SCOPED_TRACE(fmt::format("stage {} game frame {}", stage_slot_name(key.first), key.second));
    EXPECT_EQ(p.mode_flags & ~EARLIER_RUNS, (r.mode_flags & ~EARLIER_RUNS) | FLAG_REPLAY);
    EXPECT_EQ(p.input, 0u);
    EXPECT_GE(p.calc_number, r.calc_number);
    p.mode_flags = r.mode_flags;
    p.input = r.input;
    p.rng_draws = r.rng_draws;
    p.replay_input = r.replay_input;
    p.calc_number = r.calc_number;
    p.origin = r.origin;
    ASSERT_TRUE(p == r) << "playback/live:" << trace_difference(p, r);
    ++compared;
  }
  // Nearly every frame of play before each clear is compared.
  EXPECT_GT(compared * 10, recorded.size() * 8) << compared << " of " << recorded.size();
}

}  // namespace velk::core::story
