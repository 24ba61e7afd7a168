// The deep-copyable part of the World: every game value, the task chains,
// the sprite-script slots, the music record, the generator and the managers
// of the game objects as optional owned records. A copy of it (`clone`) is a
// whole game that can run or be saved apart from the live one.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/front_end/front_end.hpp"
#include "velk/core/overlays/ascii_layer.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/run_state.hpp"
#include "velk/core/session/score.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/world/box.hpp"
#include "velk/core/world/rank.hpp"
#include "velk/core/world/rng.hpp"
#include "velk/core/world/task.hpp"
#include "velk/core/world/text_list.hpp"
#include "velk/core/world/trace.hpp"
#include "velk/formats/config.hpp"
#include "velk/formats/replay.hpp"

namespace velk::core {

struct BulletManager;
struct EnemyManager;
struct Stage;
struct Hud;
struct SavedHud;
struct SpellBanner;
struct DialogueBox;
struct BannerRequest;
struct GameManager;
struct Supervisor;
struct AsciiManager;
struct AnmViewer;

// Bits of the game-mode word `flags`.
inline constexpr std::uint32_t FLAG_STAGE_PRACTICE = 1u << 0;
inline constexpr std::uint32_t FLAG_DEMO = 1u << 1;
inline constexpr std::uint32_t FLAG_RUNNING = 1u << 2;
inline constexpr std::uint32_t FLAG_REPLAY = 1u << 3;
inline constexpr std::uint32_t FLAG_CLEARED = 1u << 4;
inline constexpr std::uint32_t FLAG_SPELL_PRACTICE = 1u << 14;

inline constexpr std::int32_t SCENE_NONE = 0;
inline constexpr std::int32_t SCENE_GAME = 2;

inline constexpr std::size_t CLEAR_ROWS = 13;  // shot types 0..11, then all shot types
inline constexpr std::size_t CLEAR_DIFFICULTIES = 5;
using ClearMasks = std::array<std::array<std::uint16_t, CLEAR_DIFFICULTIES>, CLEAR_ROWS>;
inline constexpr ClearMasks all_clear_masks(std::uint16_t v) {
  ClearMasks m{};
  for (auto& row : m) row.fill(v);
  return m;
}

struct ShotParams {
  std::uint32_t value = 0;
  float a = 0;
  float b = 0;
};

// A per-frame event: posted during a frame, read and cleared by the trace.
struct MenuEvent {
  bool posted = false;
  std::int32_t mode = 0;
  std::int32_t cursor = 0;
};
struct ResultEvent {
  bool posted = false;
  std::int32_t value = 0;
};

// The game-wide values of a run and of the session.
struct GameGlobals {
  std::optional<std::uint64_t> total_timer;
  std::optional<std::uint64_t> play_timer;
  RunState run_state;
  ScoreData score;
  std::vector<std::uint8_t> spell_flags = std::vector<std::uint8_t>(formats::SPELL_CARD_COUNT);
  std::optional<std::vector<SpellCardRecord>> spell_snapshot;
  std::optional<std::vector<std::uint8_t>> version_marker;
  std::optional<formats::Replay> replay;
  std::optional<Trace> trace;
  std::uint64_t stage_index = 0;
  ShotParams shot_params;
  formats::GameConfig config;
  std::array<std::uint8_t, formats::GAME_CONFIG_SIZE> config_record = formats::GameConfig{}.encode();
  bool config_dirty = false;
  // The record's chunks as "score.dat" in the save folder holds them (read at
  // the load, or written since): a save of the same record writes nothing.
  std::optional<std::vector<std::uint8_t>> score_saved;
  std::int32_t current_scene = 0;
  std::int32_t next_scene = 0;
  std::int32_t prev_scene = 0;
  std::int32_t pending_scene = -2;
  std::int32_t difficulty = 1;
  std::uint32_t flags = 0;
  std::int32_t stage_hold_frames = 0;
  std::int32_t stage_hold_steps = 0;
  std::int32_t stage_hold_level = 0;
  // The session's three difficulty values and the fourth value after them;
  // a replay's stage header keeps the low byte of the first.
  std::array<std::int32_t, 4> difficulty_values{};
  std::uint32_t game_frame = 0;
  std::int32_t demo_frames = 0;
  std::int32_t slow_counter = 0;
  std::uint32_t game_starts = 0;
  // The session options handed to each new player record.
  std::array<std::uint8_t, 16> player_options{};
  std::int32_t continues_shown = 0;
  std::int32_t trace_scene_clear = 0;
  ClearMasks no_continue_clears = all_clear_masks(1);
  ClearMasks all_clears = all_clear_masks(1);
  std::uint16_t stage_seed = 0;
  std::uint16_t practice_card = 0;
  bool new_run = true;
  bool game_restarted = false;
  bool fast_forward_enabled = true;
  bool replay_fps_flag = false;
  bool score_valid = false;
  bool show_loading_request = false;
  bool keep_music = false;
  bool hold_no_draw = false;
  bool dialogue_skippable = false;
  bool continue_counted = false;
  // The task chain blocks the game's own pause actions (retry, quit) while set.
  bool actions_blocked = false;
  bool continue_resumed = false;
  std::uint8_t pause_menu = 0;  // 1 requested, 2 open
  bool continue_menu = false;
  bool stage_hold = false;
  bool skip_frame = false;
  std::uint8_t shot_type = 0;
  std::uint8_t demo_index = 3;
  std::uint8_t shot_type_offset = 0;
  std::uint8_t playback_speed = 0;
  std::uint8_t replay_fps = 0;
  MenuEvent menu_event;
  ResultEvent trace_result_state;
  // Read by the draw emitters.
  std::uint8_t hud_hidden = 0;
};

struct WorldState {
  WorldState();
  ~WorldState();
  WorldState(WorldState&&) noexcept;
  WorldState& operator=(WorldState&&) noexcept;

  // The deep copy: plain values copied, lists into fresh storage, present
  // managers into fresh allocations, shared read-only data (ANM scripts, the
  // bullet tables, the enemy, stage and message scripts) shared.
  WorldState clone() const { return WorldState(*this); }

  // The deep copy into this World in place: every field assigned from
  // `other` in declared order (what a field held is released in that order),
  // lists into their own storage where it has room, present managers into
  // fresh allocations, absent ones dropped. Nothing of this World's size is
  // built on the side, so it costs one copy of the fields, not two.
  void assign(const WorldState& other);

  // Drops the owned fields in their declared order (the destructor's order).
  void drop_in_order();

  // Fields in their declared order, which is also the order they are dropped in.
  AnmManager anm;
  GameRng rng;
  TaskChains tasks;
  GameGlobals globals;
  std::vector<TextLine> text_list;
  SeQueue se_queue;
  Sound sound;
  EffectManager effects;
  AsciiLayer ascii_layer;
  GaugeRecord gauge_display;  // the ascii layer's gauge of the stage title
  Box<SavedHud> saved_hud;
  Box<Player> player;
  Box<BulletManager> bullets;
  Box<EnemyManager> enemies;
  Box<Stage> stage;
  Box<Hud> hud;
  Box<SpellBanner> spell_banner;
  Box<DialogueBox> dialogue_box;
  Box<GameManager> game_manager;
  Box<Supervisor> supervisor;
  FrontEndScreen front_end;
  Box<AsciiManager> ascii;
  Box<AnmViewer> anm_viewer;
  std::vector<AreaRequest> circle_updates;  // the damage-area requests the player applies
  std::vector<BannerRequest> banner_requests;
  std::deque<std::string> info_pictures;

  // Plain values.
  std::uint64_t frame = 0;
  std::int8_t draw_skip_count = -4;
  std::uint8_t blank_frames = 2;
  std::array<std::int32_t, 2> pad_axes{};
  std::uint32_t pad_buttons = 0;
  std::uint32_t input_hold_frames = 0;
  std::uint32_t replay_input = 0;
  std::uint32_t replay_input_prev = 0;
  std::uint16_t host_input = 0;
  std::uint16_t pad_input = 0;
  std::uint16_t pad_hold_counter = 0;
  std::uint16_t input = 0;
  std::uint16_t input_prev = 0;
  bool input_repeat = false;
  std::uint32_t text_colour = 0xFFFFFFFF;
  std::uint32_t info_picture_active = 0;
  std::uint32_t info_picture_texture = 0;
  std::int32_t info_picture_frame = 0;
  std::int32_t info_picture_draw_frame = 0;
  std::uint16_t info_picture_input = 0;
  std::uint32_t wait_frames = 0;
  std::uint8_t hud_refresh_lives = 0;
  std::uint8_t hud_refresh_bombs = 0;
  std::uint32_t shared_flag = 0;
  std::int32_t script_word = 0;  // written by enemy scripts; nothing reads it yet
  std::uint32_t sys_countdown = 0;
  // Non-zero: enemy clocks do not advance. The game manager zeroes it when it
  // registers the enemy task.
  std::int32_t enemy_clock_hold = 0;
  RankCounter rank;

 private:
  WorldState(const WorldState&);
  WorldState& operator=(const WorldState&);
};

}  // namespace velk::core
