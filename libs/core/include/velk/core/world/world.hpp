// The World: the one record that holds a running game. Its `state` is every
// game value and can be deep-copied; the rest is what cannot or need not be
// copied: the opened game data, the frame's draw output, the settings and the
// three host objects through which the core reaches the renderer, the sound
// output and the host. The frame drivers step it once per logic frame and
// once per drawn frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/world/game_host.hpp"
#include "velk/core/world/input.hpp"
#include "velk/core/world/options.hpp"
#include "velk/core/world/task.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/formats/config.hpp"
#include "velk/formats/content.hpp"
#include "velk/output/audio_sink.hpp"
#include "velk/output/draw_dump.hpp"
#include "velk/output/draw_list.hpp"
#include "velk/output/frame_sink.hpp"

namespace velk::core {

struct World;

// What a logic frame asks of the application.
enum class FrameOutcome : std::uint8_t { Continue = 0, Quit = 1, ResetToTitle = 2 };

// The code of one task kind. An empty entry is a kind whose code is not
// there: its on-register step succeeds, its calc and draw return Next and its
// on-remove step does nothing.
struct KindCode {
  std::function<Expected<void, TaskError>(World&, TaskKey, Chain)> on_register;
  std::function<TaskStatus(World&, TaskKey, std::uint8_t phase)> calc;
  std::function<TaskStatus(World&, TaskKey, std::uint8_t phase)> draw;
  std::function<void(World&, TaskKey, Chain, std::uint8_t phase)> on_remove;
};

// The jump on the kind: each kind's code, and the emitter pass that follows
// every draw callback. The World starts with default_task_table(); tests put
// recording code in its place.
struct TaskTable {
  std::array<KindCode, TASK_KIND_COUNT> kinds;
  std::function<void(const World&, TaskKey, std::uint8_t phase, output::DrawList&)> emit;

  KindCode& operator[](TaskKind k) { return kinds[static_cast<std::size_t>(k)]; }
  const KindCode& operator[](TaskKind k) const { return kinds[static_cast<std::size_t>(k)]; }
};

// The code of every kind built so far.
TaskTable default_task_table();

// What the content loader moves into a new World.
struct WorldParts {
  formats::GameConfig config;
  Sound sound;
  formats::GameContent content;
  CoreOptions options;
  std::unique_ptr<output::FrameSink> frame_sink;
  std::unique_ptr<output::AudioSink> audio_sink;
  std::unique_ptr<GameHost> host;
};

inline constexpr std::int32_t INFO_PICTURE_FRAMES = 6000;
inline constexpr std::int32_t INFO_PICTURE_FADE = 20;
inline constexpr std::int32_t INFO_PICTURE_SKIP_FROM = 180;
inline constexpr std::uint16_t INFO_PICTURE_SKIP_BITS = 0x1003;
inline constexpr std::uint8_t SE_SELECTED = 10;

struct World : TaskDispatch {
  // Builds the World with the initial values of every field; the generator
  // is seeded last.
  explicit World(WorldParts parts);
  // Drops the fields in their declared order (see world.cpp).
  ~World() override;
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // ---- fields, in declared order (the order they are dropped in) ----
  WorldState state;
  output::DrawList draw_list;
  std::unique_ptr<output::FrameSink> frame_sink;
  std::optional<formats::GameContent> content;  // present from construction to the drop
  std::unique_ptr<output::AudioSink> audio_sink;
  std::optional<std::vector<std::pair<std::uint64_t, output::AudioCommand>>> audio_capture;
  CoreOptions options;
  std::unique_ptr<GameHost> host;
  output::DrawLogState draw_log;
  bool log_sounds = false;
  bool emit_pass = true;  // the emitter pass follows every draw callback
  TaskTable task_code = default_task_table();
  // What stands in the place of `draw_list` while an emitter fills it: a
  // list that records nothing, built once so that the pass does not allocate.
  output::DrawList emit_standin = output::DrawList::placeholder();
  // A failed scene switch is answered by a reset to the title. These say
  // whether the title can mend it: frames of play (a scene entered and run)
  // since the World was loaded or last reset, and whether that reset
  // answered a failed switch. A second failure with no frame of play since
  // the first recurs for ever; it becomes the session's failure, which the
  // reset to the title returns instead of resetting.
  std::uint64_t play_frames = 0;
  // "score.dat" as a game start built it; written once the start succeeded.
  struct PendingScore {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> chunks;  // its record's, to tell whether it changed
  };
  std::optional<PendingScore> score_to_save;
  bool switch_failed = false;  // the reset asked for answers a failed switch
  bool reset_after_failure = false;
  std::optional<Error> session_failure;

  // The deep copy of the state; options, game data, draw output and hosts
  // stay with this World.
  WorldState clone() const { return state.clone(); }

  // ---- the scheduler ----
  Expected<std::uint64_t, TaskError> register_task(Chain chain, std::uint16_t priority, std::uint8_t phase,
                                                   TaskKind kind, std::uint64_t index = 0);
  void unregister_task(TaskKind kind, std::uint64_t index = 0);
  ChainResult run_chain(Chain chain);
  TaskStatus dispatch_calc(TaskKind kind, std::uint64_t index, std::uint8_t phase) { return calc({kind, index}, phase); }
  TaskStatus dispatch_draw(TaskKind kind, std::uint64_t index, std::uint8_t phase) { return draw({kind, index}, phase); }
  void dispatch_remove();
  // Registers a task for every screen effect spawned since the last call:
  // calc 3, and draw at the effect's priority (0 for type 2). A failed calc
  // registration skips the draw one; errors are dropped.
  void spawn_screen_effect_tasks();

  // ---- the frame drivers ----
  // One logic frame: an info picture while one is shown, else the calc chain.
  FrameOutcome update_frame();
  // The frame's draw output: blank frames, the info picture, or the draw chain.
  void draw_frame();
  // Appends Present and hands the list to the FrameSink.
  void end_frame();
  // Back to the title without rebuilding the World; the error is the
  // Supervisor's restart's, or the session's failure (nothing is reset or
  // written then). "score.dat" is saved only when a frame of play ran since
  // the load or the last reset.
  Expected<void, Error> reset_to_title();
  // The last save of a session: the MIDI music stopped, the queued audio
  // commands handed over, "score.dat" (regrouped) and "velk.cfg" written.
  void shutdown();
  // Drops the replay slot (the run's replay, recorded or played back).
  void drop_recorded_replay();

  // Polls the host's input and makes this frame's input word.
  void poll_input();
  static std::uint16_t map_input(const formats::GameConfig& config, const PadState& pad, std::uint16_t& hold_counter);

  // Writes the draw list as it is to the draw log, when the log is on.
  void dump_draw_log();
  // Loads an ending script by the part of `name` after its last "/" or "\\"
  // from the game data; on failure the ending is unchanged.
  Expected<void, Error> read_by_file_name(Ending& ending, std::string_view name);

  // Appends one trace record (origin -1) when tracing; the calc count stays.
  void trace_frame();

  // The generator's seed: the `seed` setting, else the low 16 bits of the
  // host's wall clock.
  std::uint16_t rng_seed();

  // ---- TaskDispatch: the jump through task_code ----
  Expected<void, TaskError> on_register(TaskKey key, Chain chain) override;
  TaskStatus calc(TaskKey key, std::uint8_t phase) override;
  TaskStatus draw(TaskKey key, std::uint8_t phase) override;
  void emit(TaskKey key, std::uint8_t phase) override;
  void on_remove(TaskKey key, Chain chain, std::uint8_t phase) override;
  void on_restart() override;
};

}  // namespace velk::core
