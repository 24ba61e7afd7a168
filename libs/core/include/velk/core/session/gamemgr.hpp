// The game manager (task kind 4): the referee of a play session, with the
// replay manager's state boxed inside it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/world/box.hpp"
#include "velk/core/world/task.hpp"

namespace velk::core {

struct World;

inline constexpr std::int32_t LOAD_FRAMES_MIN = 31;
inline constexpr std::int32_t LOAD_FRAMES_MIN_REPLAY = 81;

struct GameManager {
  std::vector<TaskKey> session_tasks;  // player, stage, bullets, enemies, effects, HUD, banner, replay manager
  std::int32_t title_pending = 0;      // 1 while the stage title's set-up is still to come
  std::int32_t title_frame = 0;        // loading-wait frame of the stage title's set-up
  std::pair<std::int32_t, std::int32_t> title_range{};
  Box<ReplayState> replay;             // the replay manager's state of this session
  std::int32_t load_frames = LOAD_FRAMES_MIN;
  std::uint8_t cleared = 0;      // the stage-clear state was seen in this session
  std::uint8_t music_start = 0;  // 1: the stage music starts when the loading wait ends

  // Kind 4's start step on the calc chain: sets the session up.
  static Expected<void, Error> start(World& world);
  // One logic frame of the session; 1 lets the rest of the calc chain run, 3 stops it.
  static TaskStatus calc(World& world);
  // Whether the play area is drawn this frame.
  static TaskStatus draw(World& world);
  // The end of the session (the calc entry's removal).
  static void remove(World& world);
  // Empties the ascii layer's two per-session lists.
  static void clear_lists(World& world);
};

// Stops the play-time stopwatch: the game clock's time since it started is
// added to the World's play time. Nothing when it is not running.
void add_play_time(World& world);

// Fills the music slots from the stage file's names (or the spell card's track).
void stage_bgm_slots(World& world);
// 1: the music restarts after the loading wait; 2: it keeps playing.
std::uint8_t spell_practice_group(const World& world);

// The stage after a cleared one on the story route.
std::uint64_t next_story_stage(std::uint64_t stage, std::uint8_t shot_type, std::uint32_t flags);
// Whether a played-back frame is dropped at a recorded frame rate (k counts the frames).
bool replay_frame_dropped(std::uint8_t rate, std::int32_t k);

// The stage star quota.
std::int32_t star_quota_for(std::uint64_t stage, std::int32_t difficulty);

// Prepares the game manager and a fresh player and registers kind 4 (calc 2,
// draw 5); the session is set up by the calc registration's start step.
Expected<TaskKey, Error> start_game_session(World& world);

// Puts kind 4's code into the task table.
struct TaskTable;
void install_game_manager_tasks(TaskTable& table);

}  // namespace velk::core
