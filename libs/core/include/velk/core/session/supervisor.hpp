// The Supervisor (task kind 0): the scene machine that runs the whole game,
// from the logo and the title through play, results and endings. It is the
// first calc task of every frame: it reads the frame's input (from the host
// or an input script), steps the music fade, shows the logo and the loading
// screen and switches scenes. Only it changes the current scene; any task
// may request the next one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/anm/anmvm.hpp"
#include "velk/core/world/task.hpp"
#include "velk/core/world/text_list.hpp"

namespace velk::core {

struct World;

// Scene numbers held by the World.
inline constexpr std::int32_t SCENE_QUIT = -1;
inline constexpr std::int32_t SCENE_BOOT = 0;
inline constexpr std::int32_t SCENE_TITLE = 1;
inline constexpr std::int32_t SCENE_PLAY = 2;
inline constexpr std::int32_t SCENE_NEXT_STAGE = 3;
inline constexpr std::int32_t SCENE_SCORE_VIEW = 5;
inline constexpr std::int32_t SCENE_GAME_RESULT = 6;
inline constexpr std::int32_t SCENE_TITLE_AFTER_GAME = 7;
inline constexpr std::int32_t SCENE_MUSIC_ROOM = 8;
inline constexpr std::int32_t SCENE_ENDING = 9;
inline constexpr std::int32_t SCENE_RETRY = 10;
inline constexpr std::int32_t SCENE_SPELL_RETRY = 11;

inline constexpr std::uint32_t LOGO_FRAMES = 14;
inline constexpr std::array<float, 2> LOADING_AT_TITLE = {500.0f, 440.0f};
inline constexpr std::array<float, 2> LOADING_IN_GAME = {280.0f, 430.0f};

struct Supervisor {
  std::array<float, 2> loading_position = LOADING_AT_TITLE;  // offset of the loading-screen sprites
  std::optional<std::int64_t> slot_test;
  std::optional<std::uint32_t> texture;  // the picture behind the loading screen
  std::vector<AnmVm> loading_vms;        // the loading-screen sprites
  std::vector<TextLine> layer_text;      // the prompt's text lines, drawn at phase 0
  std::optional<TaskKey> scene_task;     // the task that carries the current scene
  std::string fps_text;                  // the replay's frame rate, rebuilt every 30 frames
  std::optional<std::vector<std::uint16_t>> input_script;
  std::uint64_t frame_count = 0;  // also the read position in input_script
  std::uint32_t logo_frames = 0;
  std::uint32_t fps_frames = 0;
  bool loading_shown = false;    // the loading screen waits for the stage to load
  bool capture_pending = false;  // a render target becomes `texture` this frame

  // Builds a new Supervisor into the World and registers its task on both
  // chains (calc 0; draw 0, 2 with phase 2, 16 with phase 16); the first
  // registration error is the result.
  static Expected<void, Error> start(World& world);

  // Kind 0's start step (calc registration): the logo and loading screen, the
  // ANM viewer or the ascii manager, and the first scene.
  static Expected<void, TaskError> on_register(World& world);
  static TaskStatus calc(World& world);
  static TaskStatus draw(World& world, std::uint8_t phase);

  // Unregisters the scene's task and drops the session's managers and the
  // front-end screen; the ascii manager and the Supervisor stay.
  void end_scene(World& world);
  Expected<void, Error> enter_title(World& world, std::int32_t leaving);
  Expected<void, Error> enter_game(World& world);
  Expected<void, Error> restart_game(World& world);
  void capture_screen(World& world);
  void show_loading(World& world, std::array<float, 2> position);
  Expected<void, Error> show_logo_loading(World& world);
  void free_texture(World& world);
};

// The input script: one u16 word a frame, "count:word" repeats, "#" comments,
// decimal or 0x hexadecimal words. Any error makes the whole script absent.
std::optional<std::vector<std::uint16_t>> parse_input_script(std::string_view text);
std::optional<std::uint16_t> parse_script_number(std::string_view token);

// The demo number of a "demo..." replay setting, from the text after "demo":
// a decimal number 0..255; anything else plays the replay as no demo.
std::optional<std::uint8_t> demo_replay_number(std::string_view rest);

// Puts kind 0's code into the task table.
struct TaskTable;
void install_supervisor_tasks(TaskTable& table);

}  // namespace velk::core
