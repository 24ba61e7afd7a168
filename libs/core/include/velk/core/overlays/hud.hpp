// The HUD (task kind 10): the score panel beside the play area, the boss
// gauge and timer, the clock of the night, the stage title, the sliding
// bonus notices, the stage-clear tally and the picture effects of a stage
// change; and the parts of it carried across a stage change.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/anm/anmvm.hpp"
#include "velk/core/world/task.hpp"

namespace velk::core {

struct World;
struct TaskTable;
struct AnmManager;
struct GameRng;
struct DialogueBox;

inline constexpr std::size_t HUD_SIDEBAR_VMS = 16;
inline constexpr std::size_t HUD_TITLE_VMS = 4;
inline constexpr std::size_t HUD_SHARD_VMS = 8;
inline constexpr std::size_t HUD_TILE_ROWS = 14;
inline constexpr std::size_t HUD_TILE_COLUMNS = 12;
inline constexpr std::uint8_t NOTICE_EMPTY = 255;

// A sliding notice: kind 0 bonus, 1 a message by sub-kind, 2 the spell-card
// bonus; kind 255 is an empty place.
struct Notice {
  std::uint8_t kind = NOTICE_EMPTY;
  std::uint8_t sub = 0;
  std::array<std::uint8_t, 2> carried{};
  std::int32_t value = 0;
  AnmTimer timer;
  float x = 0;  // the text's animated left edge
  friend bool operator==(const Notice&, const Notice&) = default;
};

struct Hud {
  AnmVm rank_vm;           // difficulty badge
  AnmVm overlay_vm;        // drawn only while spell_frame is 1
  AnmVm clear_vm;          // stage-clear banner
  AnmVm clock_vm;          // the clock of the night during play
  AnmVm title_clock_vm;    // the clock shown with the stage title
  AnmVm loading_vm;        // the loading picture after a stage clear
  AnmVm stage_capture_vm;  // the captured picture of the play area
  std::vector<AnmVm> sidebar_vms;  // 10 life marks, 11 bomb marks, 12 boss gauge
  std::vector<AnmVm> title_vms;    // stage title and music title
  std::vector<AnmVm> shard_vms;
  std::vector<AnmVm> tile_vms;
  std::uint64_t tally_stage = 0;
  std::int32_t tally_wait = 0;
  std::int32_t tally_clear = 0;
  std::int32_t tally_points = 0;
  std::int32_t tally_graze = 0;
  std::int32_t tally_night = 0;
  std::int32_t clock_from = 0;  // minutes after noon
  std::int32_t clock_to = 0;
  std::int32_t clock_shown = 0;
  std::uint8_t tally_state = 2;  // 0 shown, 1 bonus due next frame, 2 none
  std::array<Notice, 3> notices{};
  std::int32_t hud_frames = 0;
  std::int32_t boss_gauge_alpha = 0;
  float boss_gauge_target = 0;
  float boss_gauge_shown = 0;
  std::int32_t last_boss_seconds = 0;
  std::int32_t clear_bonus = 0;
  std::int32_t tiles_left = 0;
  std::uint8_t spell_frame = 0;
  std::uint8_t fresh = 0;
  std::uint8_t capture_request = 0;
  std::uint8_t boss_gauge_state = 0;  // 0 hidden, 1 appearing, 2 shown, 3 leaving

  // Builds the dialogue box and the HUD into the World (dropping the old
  // ones) and registers the HUD task (calc 15, draw 17). `fresh`: nothing is
  // taken over from the previous stage.
  static Expected<TaskKey, Error> create(World& world, bool fresh);
  // The captured picture behind a retry: the box's text box runs script 1
  // of slot 3, and its sprite is captured unless a capture is pending.
  static void start_text(DialogueBox& box, AnmManager& anm, GameRng& rng);
};

// HUD parts carried across a stage change.
struct SavedHud {
  AnmVm rank_vm;
  AnmVm overlay_vm;
  std::vector<AnmVm> sidebar_vms;
  std::int32_t clear_bonus = 0;
  std::int32_t boss_seconds = 0;
  std::int32_t last_boss_seconds = 0;
};

// Registers kind 10's set-up, calc, draw and hand-over.
void install_hud_tasks(TaskTable& table);

// "PM 11:00": the clock text of m minutes after noon.
std::string hud_clock_text(std::int32_t minutes);

// The stage-clear bonus of the HUD's tally (units of ten points).
std::int32_t hud_clear_bonus(const Hud& hud, const World& world);

// The draw step of kind 10: the tally, boss timer, linked-enemy count,
// panel values and notices as text lines, and the picture effects' matrices.
void hud_draw(World& world);

}  // namespace velk::core
