/*
 * Keeps a run's input words stage by stage and feeds them back during playback.
 * create_replay_manager registers calc tasks that come back through calc_replay, which picks
 * recording, playing, fast-forward or seeding from the phase and the mode. The recording itself
 * sits in globals.replay, while the per-session counters sit in the game manager's ReplayState.
 * begin_replay_playback sets the globals up for a playback session. At the end of a run,
 * take_recorded_replay moves the recording out of the globals, and build_replay_file turns it into
 * file bytes.
 */
#include "velk/core/session/replay.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "velk/base/byte_reader.hpp"
#include "velk/base/log.hpp"
#include "velk/base/sjis.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/session/gamemgr.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/replay_file.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/formats/version_list.hpp"

namespace velk::core {
namespace {

constexpr const char* LOG_TARGET = "velk_core::replay";
constexpr std::uint32_t FLAG_STAGE_CLEARED = 1u << 9;
// Every flag outside these three bits is dropped when playback begins.
constexpr std::uint32_t FLAGS_KEPT_ON_PLAYBACK = 0x7u << 15;  // bits 15..17
constexpr std::uint16_t ENDING_SCENE = 9;
constexpr std::int32_t ENDING_A_TIME_COUNT = 12;
constexpr std::uint16_t END_WORD_MARK = 0xCDCD;
constexpr std::uint32_t LAST_REPLAY_SLOT = 15;

// The view points into the marker bytes held by the globals, so it must not outlive them.
std::optional<std::string_view> version_list_of(const GameGlobals& g) {
  if (!g.version_marker) return std::nullopt;
  const auto& b = *g.version_marker;
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

// The remainder keeps the result a valid index into the replay's stage array.
std::uint64_t stage_slot_of(const World& world) { return world.state.globals.stage_index % formats::REPLAY_STAGE_SLOTS; }

// The run's slow-mode byte: byte 37 of the run's configuration record.
bool run_in_slow_mode(const World& world) { return world.state.globals.config_record[37] != 0; }

// The run values live in the Player during a session and in the World's copy
// between sessions.
const RunState& live_run(const World& world) {
  return world.state.player ? world.state.player->run : world.state.globals.run_state;
}

// Keeps the low 32 bits: 4294967297 becomes 1 and -1 becomes 4294967295.
std::uint32_t low_score(std::int64_t score) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(score)); }

// Gate for every replay task: a missing manager, missing state or idle mode panics, and so does a
// slot past the stage array. slot_of relies on this, since it indexes without a check of its own.
ReplayState& replay_state_of(World& world) {
  GameManager* gm = world.state.game_manager.get();
  if (gm == nullptr || !gm->replay || gm->replay->playing == REPLAY_NONE) base::panic("no replay object");
  ReplayState& r = *gm->replay;
  if (r.stage_slot >= formats::REPLAY_STAGE_SLOTS) base::panic("replay stage slot out of range");
  return r;
}

// Null means no replay is held or that stage was not recorded. The pointer reaches into
// globals.replay, so it dies when the replay is reset or the slot is replaced.
formats::ReplayStage* slot_of(World& world, std::uint64_t slot) {
  auto& replay = world.state.globals.replay;
  if (!replay || !replay->stages[slot]) return nullptr;
  return &*replay->stages[slot];
}

// The seed sub-task: keeps the generator's state and restarts its count.
TaskStatus calc_seed(World& world, ReplayState& r) {
  r.seed = world.state.rng.state;
  world.state.rng.draws_since_mark = 0;
  return TaskStatus::Next;
}

// Appends this frame's input word to the current stage. The checks run from broad to narrow:
// outside a running game nothing changes, and in slow mode the current and previous inputs are
// still tracked but no word is stored.
TaskStatus calc_record(World& world, ReplayState& r) {
  WorldState& s = world.state;
  auto& g = s.globals;
  if ((g.flags & FLAG_RUNNING) == 0) return TaskStatus::Next;
  // The old value must be saved before the next line overwrites it.
  s.replay_input_prev = s.replay_input;
  s.replay_input = s.input;
  if (run_in_slow_mode(world)) return TaskStatus::Next;
  // Once the stage counts as cleared, three more frames are recorded and then recording stops, so
  // the word list gets a short run-out instead of growing until the next stage.
  if ((g.flags & FLAG_STAGE_CLEARED) != 0) {
    if (r.late_frames >= 3) return TaskStatus::Next;
    r.late_frames += 1;
  }
  formats::ReplayStage* stage = slot_of(world, r.stage_slot);
  if (stage == nullptr) return TaskStatus::Next;
  stage->inputs.push_back(s.input);
  // Every 30 frames one sample is written twice, at log_pos and at the entry after it, and the
  // next sample overwrites that second copy. At frame 30 with log_pos 1, entries 1 and 2 become
  // 60. Playback reads the entry at log_pos + 1, so the copy written ahead gives the last sample a
  // value there too.
  if (r.frames % 30 == 0) {
    if (r.log_pos > 0) g.replay_fps = 60;
    if (stage->frame_log.size() < r.log_pos + 2) stage->frame_log.resize(r.log_pos + 2, 0);
    stage->frame_log[r.log_pos] = g.replay_fps;
    stage->frame_log[r.log_pos + 1] = g.replay_fps;
    r.log_pos += 1;
  }
  r.frames += 1;
  return TaskStatus::Next;
}

// Reads past the end of the input words continue into the tail bytes, taken as little-endian
// pairs, and past those give 0. With 10 inputs and 5 tail bytes, position 11 reads tail bytes 2
// and 3, while position 12 gives 0 because the odd last byte forms no pair.
std::uint16_t played_word(const formats::ReplayStage* stage, std::uint64_t pos) {
  if (stage == nullptr) return 0;
  if (pos < stage->inputs.size()) return stage->inputs[pos];
  const std::uint64_t d = pos - stage->inputs.size();
  if (d >= stage->tail.size() / 2) return 0;
  const std::size_t at = static_cast<std::size_t>(2 * d);
  return static_cast<std::uint16_t>(stage->tail[at] | (stage->tail[at + 1] << 8));
}

// Replaces the replay input with the recorded word and derives key repeat from it. Position, hold
// count and frame count move only while the game runs and the stage is not cleared. A missing
// stage does not stop playback; it plays as zero words.
TaskStatus calc_play(World& world, ReplayState& r) {
  WorldState& s = world.state;
  auto& g = s.globals;
  if ((g.flags & (FLAG_RUNNING | FLAG_STAGE_CLEARED)) != FLAG_RUNNING || run_in_slow_mode(world))
    return TaskStatus::Next;
  const formats::ReplayStage* stage = slot_of(world, r.stage_slot);
  const std::uint16_t w = played_word(stage, r.play_pos);
  // Stride 0 moves one word per call, stride 1 moves three.
  r.play_pos += 1 + 2 * std::uint64_t{r.stride};
  s.replay_input_prev = s.replay_input;
  s.replay_input = w;
  s.input_repeat = false;
  // Repeat starts after a long hold. A change sets the count to 0, and equal words then raise it.
  // The first repeat comes when it reads 32, the first multiple of 8 from 30 up. At 38 it falls
  // back to 30 and is stored as 31, so 32 returns every 8 frames. An unchanged zero word counts as
  // held too.
  if (w == s.replay_input_prev) {
    std::uint32_t h = r.hold_frames;
    if (h >= 30) {
      s.input_repeat = h % 8 == 0;
      if (h >= 38) h = 30;
    }
    r.hold_frames = h + 1;
  } else {
    r.hold_frames = 0;
  }
  if (r.frames % 30 == 0) {
    // A missing log entry plays as 60. The low seven bits are the rate and the top bit is a
    // separate flag: 0xBC gives 60 with the flag set.
    std::uint8_t v = 60;
    if (stage != nullptr && r.log_pos + 1 < stage->frame_log.size()) v = stage->frame_log[r.log_pos + 1];
    g.replay_fps = v & 0x7F;
    g.replay_fps_flag = v >= 0x80;
    r.log_pos += 1;
  }
  r.frames += 1;
  return TaskStatus::Next;
}

bool enemies_busy(const World& world) {
  const EnemyManager* e = world.state.enemies.get();
  if (e == nullptr) return false;
  return std::any_of(e->busy_flags.begin(), e->busy_flags.end(), [](std::uint8_t f) { return f != 0; });
}

// Asks for restarts so that several replay frames can pass within one world frame. While dialogue
// can be skipped, two of every three values of r.frames ask for one; at playback speed 2 with no
// enemy flag set, four of every five do. Either rule is enough.
TaskStatus calc_forward(World& world, ReplayState& r) {
  const auto& g = world.state.globals;
  if (!g.fast_forward_enabled || (g.flags & (FLAG_RUNNING | FLAG_STAGE_CLEARED)) != FLAG_RUNNING)
    return TaskStatus::Next;
  const std::uint32_t c = r.frames;
  const bool again = (g.dialogue_skippable && c % 3 != 2) ||
                     (g.playback_speed == 2 && c % 5 != 4 && !enemies_busy(world));
  if (!again) return TaskStatus::Next;
  // The restart count belongs to one world frame and starts again when that number changes. The
  // cap is needed because calc_play leaves r.frames alone in slow mode, and an unmoved count would
  // keep giving the same answer.
  if (r.restart_frame != world.state.frame) {
    r.restart_frame = world.state.frame;
    r.restarts = 0;
  }
  if (r.restarts >= REPLAY_MAX_RESTARTS) return TaskStatus::Next;
  r.restarts += 1;
  return TaskStatus::Restart;
}

TaskStatus calc_replay(World& world, std::uint8_t phase) {
  ReplayState& r = replay_state_of(world);
  // Tested before the mode because the seed task is registered for recording and for some
  // playbacks alike.
  if (phase == 2) return calc_seed(world, r);
  if (r.playing == REPLAY_RECORDING) return calc_record(world, r);
  return phase == 1 ? calc_forward(world, r) : calc_play(world, r);
}

// Captures the facts of the run that hold for all its stages; the stages start empty and
// create_replay_manager adds them one at a time.
formats::Replay new_recording(const World& world) {
  const auto& g = world.state.globals;
  formats::ReplayInfo info = formats::ReplayInfo::for_recording(formats::current_version_record(version_list_of(g)));
  info.shot_type = g.shot_type;
  info.difficulty = static_cast<std::uint8_t>(g.difficulty);
  info.practice = (g.flags & FLAG_STAGE_PRACTICE) != 0 ? 1 : 0;
  info.spell_card = (g.flags & FLAG_SPELL_PRACTICE) != 0 ? g.practice_card : 0xFFFF;
  // This snapshot is what build_replay_file compares with the configuration at saving time.
  info.config = g.config.encode();
  info.clear_state = replay_clear_state(world, g.shot_type);
  formats::Replay replay;
  replay.info = info.encode();
  return replay;
}

// "MM/DD" of the local time, two digits each.
void write_date(std::array<std::uint8_t, formats::REPLAY_INFO_SIZE>& info, const LocalTime& now) {
  // Clears six bytes though the text fills five, so byte 9 stays zero after the date. March 7
  // gives "03/07" in bytes 4 to 8.
  std::fill(info.begin() + 4, info.begin() + 10, std::uint8_t{0});
  // Negative values print as 00 and larger ones keep their last two digits, so the text cannot
  // outgrow its buffer.
  const auto two = [](std::int32_t v) { return static_cast<unsigned>(v < 0 ? 0 : v % 100); };
  char text[8] = {};
  std::snprintf(text, sizeof text, "%02u/%02u", two(now.month), two(now.day));
  for (std::size_t i = 0; i < 5; ++i) info[4 + i] = static_cast<std::uint8_t>(text[i]);
}

// The ending value: a shot type number with one letter, else a file name.
struct EndingChoice {
  bool file = true;
  std::uint8_t shot = 0;
  char letter = 0;
};
// The number must fill everything before the last character. "10c" gives shot 10 and letter c,
// while "c", "1x2a" and "300a" all stay file names. The letter itself is not checked here;
// apply_direct_start sorts it.
EndingChoice parse_ending(std::string_view text) {
  EndingChoice c;
  if (text.size() < 2) return c;
  unsigned value = 0;
  const char* last = text.data() + text.size() - 1;
  const auto [end, ec] = std::from_chars(text.data(), last, value);
  if (ec != std::errc{} || end != last || value > 255) return c;
  c.file = false;
  c.shot = static_cast<std::uint8_t>(value);
  c.letter = *last;
  return c;
}

}  // namespace

// Snapshot of the run as the stage begins. The score stays 0 as a sign that it is still to be
// filled in, which happens when a later stage starts or when the recording is taken.
formats::ReplayStageHeader stage_header_from_run(const RunState& run, std::uint16_t seed, std::int32_t level) {
  formats::ReplayStageHeader h;
  h.score = 0;
  h.point_items = static_cast<std::uint32_t>(run.point_items);
  h.score_counter_8 = run.graze;
  h.extends_granted = run.extend_index;
  h.next_extend = run.next_extend;
  h.score_counter_20 = run.point_value;
  h.gauge = run.gauge;
  h.rng_state = static_cast<std::int16_t>(seed);
  h.power = formats::replay_stage_byte(run.power);
  h.lives = formats::replay_stage_byte(run.lives);
  h.bombs = formats::replay_stage_byte(run.bombs);
  h.level = static_cast<std::uint8_t>(static_cast<std::uint32_t>(level));
  h.flag_32 = run.restored_byte;
  // The last two counters keep only their low eight bits, so -1 is stored as 255. On restoring,
  // time_count is read as signed and becomes -1 again, but restored_value comes back as 255.
  h.counter_33 = static_cast<std::uint8_t>(static_cast<std::uint32_t>(run.restored_value));
  h.counter_34 = static_cast<std::uint8_t>(static_cast<std::uint32_t>(run.time_count));
  return h;
}

// Counterpart of stage_header_from_run. Score, generator state and level are not copied into the
// run, so a caller that needs them must take them from the header.
void restore_run_from_stage_header(const formats::ReplayStageHeader& h, RunState& run) {
  run.lives = h.lives;
  run.bombs = h.bombs;
  run.power = h.power;
  run.graze = h.score_counter_8;
  run.point_items = static_cast<std::int32_t>(h.point_items);
  run.point_value = h.score_counter_20;
  run.restored_value = h.counter_33;
  run.extend_index = h.extends_granted;
  run.next_extend = h.next_extend;
  run.gauge = h.gauge;
  run.time_count = static_cast<std::int8_t>(h.counter_34);
  run.restored_byte = h.flag_32;
}

// Looks across four entries of the shot type's row: bit 14 in any no-continue entry gives 2,
// otherwise bit 15 in any all-clear entry gives 1, otherwise 0. Shot types from 4 up give 2
// without touching the tables.
std::uint8_t replay_clear_state(const World& world, std::uint8_t shot_type) {
  if (shot_type >= 4) return 2;
  const auto& g = world.state.globals;
  const std::size_t row = shot_type;
  bool first = false;
  bool second = false;
  for (std::size_t d = 0; d < 4; ++d) {
    first = first || (g.no_continue_clears[row][d] & (1u << 14)) != 0;
    second = second || (g.all_clears[row][d] & (1u << 15)) != 0;
  }
  return first ? 2 : second ? 1 : 0;
}

// Prepares one stage's session and returns its ReplayState for the caller to install; calc_replay
// panics if its tasks run before that state is in the game manager. A failed registration ends the
// setup with that error.
Expected<ReplayManagerSetup, TaskError> create_replay_manager(World& world, bool playback, const RunState& run) {
  WorldState& s = world.state;
  auto& g = s.globals;
  ReplayManagerSetup out;
  ReplayState& r = out.state;
  r.stage_slot = stage_slot_of(world);

  const auto reg = [&](std::uint16_t priority, std::uint8_t phase) -> Expected<void, TaskError> {
    auto serial = world.register_task(Chain::Calc, priority, phase, TaskKind::ReplayManager);
    if (!serial) return unexpected(serial.error());
    return {};
  };

  if (playback) {
    if (auto e = reg(REPLAY_PLAY_PRIORITY, 0); !e) return unexpected(e.error());
    if (auto e = reg(REPLAY_FORWARD_PRIORITY, 1); !e) return unexpected(e.error());
    r.playing = REPLAY_PLAYING;
    // A nonzero playback mode adds the seed task and makes calc_play step three words at a time.
    if (g.replay && g.replay->playback_mode != 0) {
      r.seed = s.rng.state;
      s.rng.draws_since_mark = 0;
      if (auto e = reg(REPLAY_SEED_PRIORITY, 2); !e) return unexpected(e.error());
      r.stride = 1;
    }
    return out;
  }

  r.playing = REPLAY_RECORDING;
  r.seed = s.rng.state;
  s.rng.draws_since_mark = 0;
  // Made only when none exists, so later stages of the same run join the recording already begun.
  if (!g.replay) g.replay = new_recording(world);
  // The score on entering this stage is the final score of the stage before it. The walk goes down
  // to the nearest recorded stage, since slots may be skipped: from slot 3 it tries 2, 1, 0, and
  // from slot 0 it does nothing.
  for (std::uint64_t k = r.stage_slot; k-- > 0;) {
    if (auto& earlier = g.replay->stages[k]) {
      formats::ReplayStageHeader h = formats::ReplayStageHeader::decode(earlier->header);
      h.score = static_cast<std::int32_t>(low_score(run.score));
      earlier->header = h.encode();
      break;
    }
  }
  formats::ReplayStage stage;
  stage.header = stage_header_from_run(run, g.stage_seed, g.difficulty_values[0]).encode();
  // A stage's words and log are reserved ahead so that recording a frame
  // allocates nothing; a longer stage grows the lists by doubling.
  stage.inputs.reserve(formats::port_choices::REPLAY_STAGE_RESERVED_WORDS);
  // One entry for each 30 words, one for a part-filled interval and one for the copy written
  // ahead.
  stage.frame_log.reserve(formats::port_choices::REPLAY_STAGE_RESERVED_WORDS / 30 + 2);
  // A zero word precedes the first frame, so frame n lands at index n + 1.
  stage.inputs.push_back(0);
  // Anything already in the slot is replaced, so starting a stage again discards its earlier
  // attempt.
  g.replay->stages[r.stage_slot] = std::move(stage);
  if (auto e = reg(REPLAY_RECORD_PRIORITY, 0); !e) return unexpected(e.error());
  if (auto e = reg(REPLAY_SEED_PRIORITY, 2); !e) return unexpected(e.error());
  return out;
}

void install_replay_tasks(TaskTable& table) {
  table[TaskKind::ReplayManager].calc = [](World& w, TaskKey, std::uint8_t phase) { return calc_replay(w, phase); };
}

// Loads the globals so that the next game scene plays this replay. A given start_stage is used as
// it stands; otherwise the first recorded slot is taken. With no stage at all it returns false,
// having changed nothing but globals.replay, which is emptied.
bool begin_replay_playback(World& world, formats::Replay replay, std::optional<std::uint64_t> start_stage, bool demo,
                           std::uint8_t demo_number) {
  auto& g = world.state.globals;
  std::optional<std::uint64_t> start = start_stage;
  if (!start) {
    for (std::uint64_t k = 0; k < formats::REPLAY_STAGE_SLOTS; ++k) {
      if (replay.stages[k]) {
        start = k;
        break;
      }
    }
  }
  if (!start) {
    g.replay.reset();
    return false;
  }
  // A reference into the replay, so all reads through it must come before the replay is moved into
  // the globals.
  const auto& info = replay.info;
  g.difficulty = std::min<std::int32_t>(info[3], 4);
  g.shot_type = static_cast<std::uint8_t>(info[2] % 12);
  g.stage_index = *start;
  g.flags = (g.flags & FLAGS_KEPT_ON_PLAYBACK) | FLAG_REPLAY;
  // A high byte of 0x80 or more means no card, which covers the 0xFFFF that new_recording sets.
  // Bytes 44 and 1 give card 1 * 256 + 44 = 300.
  if (info[21] < 0x80) {
    g.flags |= FLAG_SPELL_PRACTICE;
    g.practice_card = static_cast<std::uint16_t>(info[21] * 256 + info[20]);
  }
  if (demo) {
    g.flags |= FLAG_DEMO;
    g.demo_index = demo_number;
    g.demo_frames = 0;
    g.shot_type_offset = info[2] & 1;
  } else {
    g.shot_type_offset = 0;
  }
  g.replay = std::move(replay);
  g.new_run = true;
  g.next_scene = SCENE_GAME;
  return true;
}

Error replay_read_context(std::string_view option, std::string_view setting_value, Error cause) {
  return cause.context(std::string(option) + std::string(setting_value));
}

// Sets the globals to go straight to the ending scene as if a run had just finished. Flags are
// assigned outright, so none survive from before.
void apply_direct_start(World& world) {
  auto& g = world.state.globals;
  const CoreOptions& o = world.options;
  g.difficulty = o.rank ? static_cast<std::int32_t>(std::min<std::uint32_t>(*o.rank, 3)) : 1;
  g.run_state.continues_used = o.continues;
  g.next_scene = ENDING_SCENE;
  // A missing option becomes empty text, which parse_ending treats as a file name, so the file
  // branch is also the default.
  const EndingChoice c = parse_ending(o.ending.value_or(std::string()));
  if (c.file) {
    g.shot_type = o.player ? static_cast<std::uint8_t>(*o.player % 12) : 0;
    g.flags = FLAG_CLEARED;
    g.stage_index = 6;
    return;
  }
  g.shot_type = static_cast<std::uint8_t>(c.shot % 12);
  // The only branch that leaves FLAG_CLEARED unset. Letters other than a and c get the same flags
  // and stage as a file name.
  if (c.letter == 'a') {
    g.flags = 0;
    g.stage_index = 4;
    g.run_state.time_count = ENDING_A_TIME_COUNT;
  } else if (c.letter == 'c') {
    g.flags = FLAG_CLEARED;
    g.stage_index = 7;
  } else {
    g.flags = FLAG_CLEARED;
    g.stage_index = 6;
  }
}

// Hands the recording to the caller and leaves the globals without one, so a second call returns
// nothing. During playback it returns nothing and leaves the replay in place.
std::optional<formats::Replay> take_recorded_replay(World& world, const LocalTime& now) {
  auto& g = world.state.globals;
  if ((g.flags & FLAG_REPLAY) != 0 || !g.replay) return std::nullopt;
  formats::Replay replay = std::move(*g.replay);
  // Moving from an optional's value does not empty the optional, so the reset is what marks the
  // recording as gone.
  g.replay.reset();
  const std::uint32_t score = low_score(live_run(world).score);
  formats::ReplayStage* last = nullptr;
  for (auto& slot : replay.stages) {
    if (!slot) continue;
    formats::ReplayStageHeader h = formats::ReplayStageHeader::decode(slot->header);
    // Stages that already received their score keep it; the ones still at 0, normally the last,
    // get the run's current score.
    if (h.score == 0) {
      h.score = static_cast<std::int32_t>(score);
      slot->header = h.encode();
    }
    last = &*slot;
  }
  // Only the last recorded stage gets the closing words.
  if (last != nullptr) last->inputs.insert(last->inputs.end(), {0x0000, END_WORD_MARK, END_WORD_MARK});
  base::store_u32(replay.info.data() + 72, score);
  write_date(replay.info, now);
  return replay;
}

// Slot 7 gives "replay/vlk_07.rpy".
std::string replay_slot_path(std::uint32_t slot) {
  char text[32];
  std::snprintf(text, sizeof text, "replay/vlk_%02u.rpy", static_cast<unsigned>(slot));
  return text;
}

// Takes the recording, finishes it, and lays it out as file bytes. The recording leaves the
// globals before any check, so a refused save cannot be tried again.
std::optional<std::vector<std::uint8_t>> build_replay_file(World& world, std::uint32_t slot,
                                                           const std::array<std::uint8_t, 8>& name) {
  WorldState& s = world.state;
  auto& g = s.globals;
  const LocalTime now = world.host->local_time();
  std::optional<formats::Replay> replay = take_recorded_replay(world, now);
  if (!replay) return std::nullopt;
  const formats::ReplayInfo before = formats::ReplayInfo::decode(replay->info);
  const auto config_now = g.config.encode();
  // Decoded before finishing, these values serve only to choose which reason the warning gives;
  // finish_replay_for_saving makes the actual decision.
  const bool config_checked = before.practice == 0 && before.difficulty < 4;
  const bool config_changed =
      config_checked && !std::equal(config_now.begin(), config_now.end(), before.config.begin());
  if (!finish_replay_for_saving(*replay, config_now, name, g.score.spell_cards)) {
    base::log::warn(LOG_TARGET, "{}",
                    config_changed ? "replay not saved: the game configuration changed during the run"
                                   : "replay not saved: it was recorded in slow mode");
    return std::nullopt;
  }
  // Decoded again because finishing works on the replay in place.
  const formats::ReplayInfo info = formats::ReplayInfo::decode(replay->info);
  formats::ReplayUserFields fields;
  fields.player_name = formats::replay_name_text(*replay);
  fields.year = now.year;
  fields.month = now.month;
  fields.day = now.day;
  fields.hour = now.hour;
  fields.minute = now.minute;
  fields.second = now.second;
  fields.character_name = replay_character_name(info.shot_type);
  fields.score = info.score;
  fields.difficulty = info.difficulty;
  fields.spell_practice = info.is_spell_practice();
  fields.card_number = info.spell_card;
  const std::vector<std::uint8_t> card = formats::replay_card_name(*replay);
  fields.card_name = base::sjis_decode(std::span<const std::uint8_t>(card));
  fields.cleared = (g.flags & FLAG_CLEARED) != 0;
  fields.stage_index = g.stage_index;
  fields.slow_rate = info.slow_rate;
  const RunState& run = g.run_state;
  fields.misses = static_cast<std::int32_t>(run_misses(run));
  fields.bombs = static_cast<std::int32_t>(run.run_counters[RUN_COUNTER_BOMBS]);
  fields.human_rate_numerator = static_cast<std::int32_t>(run.run_counters[RUN_COUNTER_HUMAN_FRAMES]);
  fields.human_rate_denominator = static_cast<std::int32_t>(run.run_counters[RUN_COUNTER_COUNTED_FRAMES]);

  formats::ReplayDraws draws;
  // Separate statements fix the order of the three draws; as function arguments their order would
  // be left to the compiler. Each draw also advances the world's generator.
  draws.key = s.rng.next_u16();
  draws.info = s.rng.next_u16();
  draws.header = s.rng.next_u16();
  const std::string user_text = base::sjis_encode(formats::replay_user_text(fields));
  std::vector<std::uint8_t> bytes = replay_file_bytes(*replay, draws, user_text);
  // The file is written only when this flag is set, but the bytes are returned either way.
  if (g.config_dirty) {
    const std::string path = replay_slot_path(slot);
    world.host->write_file(path, bytes);
    base::log::info(LOG_TARGET, "replay saved to {} ({} bytes)", path, bytes.size());
  }
  return bytes;
}

// Clears a finished recording out of the globals, saving it when the option asks for that and
// otherwise dropping it.
void hand_over_replay(World& world) {
  const auto& save = world.options.replay_save;
  if (save) {
    // Brings the option into slots 1 to 15: 0 becomes 1 and 20 becomes 15.
    const std::uint32_t slot = *save == 0 ? 1 : std::min(*save, LAST_REPLAY_SLOT);
    (void)build_replay_file(world, slot, world.state.globals.score.last_name.name);
  } else {
    (void)take_recorded_replay(world, world.host->local_time());
  }
}

// Fills entry n - 1 from slot n. An absent or unparsable file is passed over without an error and
// its entry is left alone.
void load_replay_slots(World& world, std::vector<std::optional<formats::Replay>>& slots) {
  play_se(world.state.se_queue, SE_SELECTED, 0);
  world.host->create_dir("replay");
  // Resizing keeps entries already present, so pass an empty list to have unread slots come out
  // empty.
  slots.resize(LAST_REPLAY_SLOT);
  const auto versions = version_list_of(world.state.globals);
  for (std::uint32_t n = 1; n <= LAST_REPLAY_SLOT; ++n) {
    const auto bytes = world.host->read_save_file(replay_slot_path(n));
    if (!bytes) continue;
    auto parsed = formats::parse_replay(*bytes, versions);
    if (parsed) slots[n - 1] = std::move(*parsed);
  }
}

// Discards the recording without filling in scores, closing words or date, unlike
// take_recorded_replay.
void World::drop_recorded_replay() { state.globals.replay.reset(); }

}  // namespace velk::core
