// Replay recording and playback. The replay manager (task kind 5) records the
// game's input word of every frame of a stage into the World's replay, with a
// frame-rate log entry every 30 frames, or feeds a loaded replay's words back
// in their place and runs extra logic frames to fast-forward. Around it: the
// set-up of a playback, the recording taken out at the end of a game, and the
// replay file built and written to a numbered slot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/session/run_state.hpp"
#include "velk/core/world/game_host.hpp"
#include "velk/core/world/task.hpp"
#include "velk/formats/replay.hpp"

namespace velk::core {

struct World;
struct TaskTable;

// `ReplayState::playing`: what the manager does in this stage.
inline constexpr std::uint8_t REPLAY_RECORDING = 0;
inline constexpr std::uint8_t REPLAY_PLAYING = 1;
inline constexpr std::uint8_t REPLAY_NONE = 2;  // no replay manager in this session

// Calc priorities of the replay manager's entries.
inline constexpr std::uint16_t REPLAY_PLAY_PRIORITY = 6;       // phase 0 in playback
inline constexpr std::uint16_t REPLAY_SEED_PRIORITY = 7;       // phase 2
inline constexpr std::uint16_t REPLAY_RECORD_PRIORITY = 17;    // phase 0 when recording
inline constexpr std::uint16_t REPLAY_FORWARD_PRIORITY = 18;   // phase 1 in playback

// The fast-forward entry restarts the calc chain at most this many times in
// one logic frame, so that no replay can hold a frame forever.
inline constexpr std::uint32_t REPLAY_MAX_RESTARTS = 16;

// The replay manager's state for one stage, kept in the game manager's box.
struct ReplayState {
  std::uint64_t stage_slot = 0;   // the replay's stage slot in use, 0..8
  std::uint64_t play_pos = 0;     // next input word to play
  std::uint64_t log_pos = 0;      // frame-rate log entry of the current 30-frame block
  std::uint32_t frames = 0;       // frames handled in this stage
  std::uint32_t late_frames = 0;  // frames recorded after the stage-cleared flag
  std::uint32_t hold_frames = 0;  // frames the played word stayed the same
  std::uint16_t seed = 0;         // the generator's state, kept by phase 2
  std::uint8_t playing = REPLAY_NONE;
  std::uint8_t stride = 0;        // 1: the read position advances by 3 per frame
  // The fast-forward's restarts in the logic frame `restart_frame`.
  std::uint64_t restart_frame = 0;
  std::uint32_t restarts = 0;

  bool operator==(const ReplayState&) const = default;
};

// What the game manager keeps of the replay manager's set-up.
struct ReplayManagerSetup {
  ReplayState state;
  TaskKey task{TaskKind::ReplayManager, 0};
};

// The stage header a recording starts its stage with: the run's values at
// the stage start, the stage seed and the low byte of the session's level
// value. The end score (offset 0) is 0 until the next stage or the end.
formats::ReplayStageHeader stage_header_from_run(const RunState& run, std::uint16_t seed, std::int32_t level);
// Puts the header's run values back into the run: the fields the header was
// built from, except the seed and the level, which the caller restores.
void restore_run_from_stage_header(const formats::ReplayStageHeader& header, RunState& run);

// The clear state the info header's byte 180 records: for shot types 0..3,
// 2 when a no-continue mask has bit 14 at a difficulty 0..3, else 1 when a
// cleared mask has bit 15 there, else 0; 2 for every other shot type.
std::uint8_t replay_clear_state(const World& world, std::uint8_t shot_type);

// Sets up the replay manager of a stage (stage slot = the stage index modulo
// 9) and registers its calc entries: playback at priorities 6 and 18, with 7
// (the seed) when the replay plays in triple steps; recording at 17 and 7,
// after making the World's replay when there is none, storing the run's score
// as the end score of the last earlier stage and starting this stage's slot.
Expected<ReplayManagerSetup, TaskError> create_replay_manager(World& world, bool playback, const RunState& run);

// Puts the replay manager's calc entry into the task table.
void install_replay_tasks(TaskTable& table);

// Installs a parsed replay for playback from `start_stage` (or its first
// present stage) and asks for the game scene. False, with the replay
// dropped, when it holds no stage.
bool begin_replay_playback(World& world, formats::Replay replay, std::optional<std::uint64_t> start_stage, bool demo,
                           std::uint8_t demo_number);

// The error of a failed read (or parse) of the file the `replay` setting
// names: the setting as the user gave it (`option`, "VELK_REPLAY=" or
// "--replay "), its value, then the cause.
Error replay_read_context(std::string_view option, std::string_view setting_value, Error cause);

// The direct start of an ending from the `ending`, `rank`, `player` and
// `continues` settings.
void apply_direct_start(World& world);

// Moves the recorded replay out of the World, finished for saving: every end
// score still 0 becomes the current score, the last stage ends with the
// words 0x0000, 0xCDCD, 0xCDCD, the info header gets the score and the date.
// None during playback or when nothing was recorded.
std::optional<formats::Replay> take_recorded_replay(World& world, const LocalTime& now);

// "replay/vlk_{:02}.rpy" for slot n.
std::string replay_slot_path(std::uint32_t slot);

// Builds the replay file of the recorded run and, while saving is allowed,
// writes it to the slot. Gives the file's bytes, or none when there was no
// recording or it was dropped (a changed configuration, slow mode; logged).
std::optional<std::vector<std::uint8_t>> build_replay_file(World& world, std::uint32_t slot,
                                                           const std::array<std::uint8_t, 8>& name);

// The end of a game: with the `replay_save` setting, the recording goes to
// slot min(n, 15) (1 when n is 0) under the last entered name; without it the
// recording is taken out and dropped.
void hand_over_replay(World& world);

// The replay slot list of the result screen: plays the selection sound,
// makes the "replay" folder, keeps exactly 15 entries and fills entry n-1
// with the replay of slot n when its file reads and parses; a missing or
// damaged file leaves its entry as it was.
void load_replay_slots(World& world, std::vector<std::optional<formats::Replay>>& slots);

}  // namespace velk::core
