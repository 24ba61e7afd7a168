// Whole games on the synthetic folder, from the title to the title again: a
// scripted player that goes through the menus, plays every stage of a run,
// watches its ending and enters its name, and a record of what the run did
// (the frame trace, the scene switches and stage starts, the run's values at
// each session's start and end, the ending scripts played and the input fed).
//
// The script is a list of intentions, not of frame numbers: each frame's input
// word is chosen from what the screen shows (the menu's mode and cursor, the
// result screen's state, a conversation's choice, the stage-clear prompt), so
// that a stage made a little longer or shorter does not break the run. The
// words fed are kept: they are the run's input, one word a frame.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/front_end/front_end.hpp"
#include "velk/core/overlays/ascii.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/scene_watch.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/input.hpp"
#include "velk/core/world/trace.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/config.hpp"
#include "velk/formats/msg.hpp"
#include "velk/formats/scoredat.hpp"
#include "velk/testing/fake_host.hpp"

#include "loaded_world.hpp"

namespace velk::core::story {

// What the scripted player means to do.
struct Plan {
  std::int32_t title_entry = 0;  // 0 Start, 1 Extra start, 2 Spell practice (stage 1's first card)
  std::int32_t difficulty = 1;   // the difficulty screen's cursor (Extra has one row)
  std::uint8_t shot_type = 0;
  std::uint8_t route = 0;  // the answer picked where a conversation asks (0 the first, 1 the second)
  // The stage (index) where the player goes for the bullets until it has met
  // this many continue menus; it plays safely everywhere else. Of the menus
  // met, the first `continues` are answered with a continue, the rest with
  // giving up.
  std::optional<std::uint64_t> die_in_stage;
  std::int32_t game_overs = 0;
  std::int32_t continues = 0;
  std::string name = "ROAD";  // typed at the name entry (and again for the replay)
  bool save_replay = true;    // answer Yes to the replay question, into the first slot
  std::uint64_t frame_cap = 120'000;
  bool stop_when_play_starts = false;  // end the run at its first stage start
};

// The run's values a session started with and ended with.
struct Session {
  std::uint64_t stage = 0;
  std::uint64_t first_frame = 0;
  RunState start;
  RunState last;  // as the player held it on the session's last frame
};

struct StoryRun {
  std::vector<TraceRecord> trace;  // one record a logic frame
  std::vector<SceneEvent> events;
  std::vector<Session> sessions;
  std::vector<std::uint16_t> words;        // the input fed, one word a frame
  std::int32_t continue_menus = 0;         // continue menus met
  bool back_at_title = false;              // the run ended at the title menu after a game

  // The scenes switched to, in order.
  std::vector<std::int32_t> scenes() const {
    std::vector<std::int32_t> out;
    for (const SceneEvent& e : events)
      if (e.kind == SceneEvent::Kind::Scene) out.push_back(e.to);
    return out;
  }
  // The stage slots started, in order ("1", "2", ... "6A").
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const SceneEvent& e : events)
      if (e.kind == SceneEvent::Kind::Stage) out.emplace_back(stage_slot_name(e.stage));
    return out;
  }
  // The ending scripts played, in order, by number (-1: a file not among them).
  std::vector<std::int32_t> endings() const {
    std::vector<std::int32_t> out;
    for (const SceneEvent& e : events)
      if (e.kind == SceneEvent::Kind::Ending) out.push_back(e.ending);
    return out;
  }
  std::string road() const {
    std::string out;
    for (const SceneEvent& e : events) out += e.text() + "\n";
    return out;
  }
};

// A World on the synthetic folder with a save folder in memory. The save
// folder holds the default configuration (the folder's own turns slow mode
// on, in which nothing is saved) and, when given, a score file.
inline LoadedWorld story_world(std::optional<testing::Bytes> score_dat = std::nullopt, CoreOptions options = {}) {
  auto host = std::make_unique<testing::FakeHost>();
  const auto config = formats::GameConfig{}.encode();
  host->saves["velk.cfg"] = testing::Bytes(config.begin(), config.end());
  if (score_dat) host->saves["score.dat"] = *score_dat;
  return load_world({.options = std::move(options), .host = std::move(host)});
}

// The World's version list, as the score file and replay readers take it.
inline std::optional<std::string_view> version_list(const World& w) {
  const auto& v = w.state.globals.version_marker;
  if (!v) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(v->data()), v->size());
}

// The score file the run left in the save folder, read back.
inline std::optional<formats::ScoreData> saved_score(const LoadedWorld& lw) {
  const auto it = lw.host->saves.find("score.dat");
  if (it == lw.host->saves.end()) return std::nullopt;
  auto parsed = formats::parse_score_dat(it->second, version_list(*lw.world));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

namespace detail {

inline constexpr std::uint16_t SHOT = INPUT_SHOT;
inline constexpr std::uint16_t SKIP = INPUT_SKIP;

// Result screen states the player answers.
inline constexpr std::int32_t RESULT_LEAVE = 2;
inline constexpr std::int32_t RESULT_NAME_ENTRY = 9;
inline constexpr std::int32_t RESULT_REPLAY_QUESTION = 10;
inline constexpr std::int32_t RESULT_REPLAY_REFUSED = 11;
inline constexpr std::int32_t RESULT_REPLAY_SLOTS = 12;
inline constexpr std::int32_t RESULT_REPLAY_NAME = 13;
inline constexpr std::int32_t RESULT_REPLAY_OVERWRITE = 14;
inline constexpr std::int32_t RESULT_SCORE_SAVED = 15;

inline constexpr std::int32_t NAME_END = 95;
inline constexpr std::uint8_t MSG_CHOICE = 21;

class Player {
 public:
  explicit Player(const Plan& plan) : plan_(plan) {}

  std::uint16_t word(World& w, StoryRun& run) {
    const std::uint16_t out = choose(w, run);
    prev_ = out;
    return out;
  }

 private:
  // A fresh press: the bits on one frame, off the next.
  std::uint16_t tap(std::uint16_t bits) const { return (prev_ & bits) != 0 ? 0 : bits; }

  std::uint16_t choose(World& w, StoryRun& run) {
    WorldState& s = w.state;
    const GameGlobals& g = s.globals;
    if (s.info_picture_active == 1) return tap(SHOT);  // an unlock notice: passed on
    if (g.current_scene == SCENE_TITLE) return title(w, run);
    if (g.current_scene == SCENE_PLAY) return play(w, run);
    if (g.current_scene == SCENE_ENDING) return tap(SHOT);  // each wait shortened once its lock is over
    if (g.current_scene == SCENE_GAME_RESULT) {
      if (auto* r = std::get_if<Box<ResultScreen>>(&s.front_end); r != nullptr && *r) return result(**r);
    }
    return 0;
  }

  std::uint16_t title(World& w, StoryRun& run) {
    auto* m = std::get_if<Box<MainMenu>>(&w.state.front_end);
    if (m == nullptr || !*m) return 0;
    const MainMenu& menu = **m;
    if (played_) {
      if (menu.mode == 0 && menu.mode_frames >= 20) run.back_at_title = true;
      return 0;
    }
    switch (menu.mode) {
      case 0:
        if (menu.mode_frames < 19) return 0;
        return menu.cursor != plan_.title_entry ? tap(INPUT_DOWN) : tap(SHOT);
      case 4:
      case 12:
        if (menu.mode_frames < 8) return 0;
        return menu.mode == 4 && menu.cursor != plan_.difficulty ? tap(INPUT_DOWN) : tap(SHOT);
      case 5:
      case 13:
        if (menu.mode_frames < 8) return 0;
        return menu.cursor != plan_.shot_type ? tap(INPUT_RIGHT) : tap(SHOT);
      case 16:  // spell practice: the shot type and the stage row
        if (menu.mode_frames < 8) return 0;
        return menu.practice_row != 0 ? tap(INPUT_UP) : tap(SHOT);
      case 17:  // the card list, on its first card
        if (menu.mode_frames < 8) return 0;
        return menu.card_cursor != 0 ? tap(INPUT_UP) : tap(SHOT);
      default: return 0;
    }
  }

  std::uint16_t play(World& w, StoryRun& run) {
    played_ = true;
    WorldState& s = w.state;
    const GameGlobals& g = s.globals;
    if (s.ascii && s.ascii->continue_open == 1) {
      if (!in_continue_menu_) {
        in_continue_menu_ = true;
        run.continue_menus += 1;
      }
      if (s.ascii->continue_choice != 0) return 0;
      // Cursor 1 continues, cursor 0 gives up.
      const std::uint8_t want = run.continue_menus <= plan_.continues ? 1 : 0;
      if (s.ascii->continue_cursor != want) return tap(INPUT_DOWN);
      return tap(SHOT);
    }
    in_continue_menu_ = false;
    const std::uint32_t clear_state = (g.flags >> 5) & 3;  // the stage-clear state
    if (clear_state == 1 || clear_state == 3) return tap(SHOT);  // the stage-clear prompt
    if (s.dialogue_box && s.dialogue_box->running() && s.dialogue_box->script) {
      const DialogueBox& box = *s.dialogue_box;
      const auto ins = formats::read_msg_instr(box.script->data, box.offset);
      if (ins && ins->opcode == MSG_CHOICE) {
        if (box.choice != plan_.route) return tap(plan_.route == 1 ? INPUT_DOWN : INPUT_UP);
        return box.wait_frames >= 60 ? tap(SHOT) : 0;
      }
    }
    if (plan_.die_in_stage && g.stage_index % 9 == *plan_.die_in_stage && run.continue_menus < plan_.game_overs &&
        s.player) {
      return towards_bullets(w);
    }
    // Safe play: the shot and the page key held; the shot let go one frame in
    // thirty, so that a conversation waiting for a fresh press pages on.
    play_frames_ += 1;
    return play_frames_ % 30 == 0 ? SKIP : static_cast<std::uint16_t>(SHOT | SKIP);
  }

  // Straight at the nearest live bullet (or up at the enemies when there is
  // none), without shooting.
  std::uint16_t towards_bullets(World& w) const {
    const auto& p = w.state.player->pos;
    float tx = 192.0f, ty = 100.0f, best = 1e12f;
    if (w.state.bullets) {
      for (const Bullet& b : w.state.bullets->bullets) {
        if (b.state == 0 || b.state >= 5) continue;  // free, cancelling or the spare
        const float dx = b.pos[0] - p[0], dy = b.pos[1] - p[1];
        const float d = dx * dx + dy * dy;
        if (d < best) best = d, tx = b.pos[0], ty = b.pos[1];
      }
    }
    std::uint16_t out = 0;
    if (tx < p[0] - 2.0f) out |= INPUT_LEFT;
    if (tx > p[0] + 2.0f) out |= INPUT_RIGHT;
    if (ty < p[1] - 2.0f) out |= INPUT_UP;
    if (ty > p[1] + 2.0f) out |= INPUT_DOWN;
    return out;
  }

  // One step of typing `plan_.name` at the name entry, then the end mark.
  std::uint16_t type_name(const ResultScreen& r) {
    if ((prev_ & 0x10F1) != 0) return 0;  // every press is let go first
    const std::size_t typed = static_cast<std::size_t>(std::max(r.name_len, 0));
    std::int32_t target = NAME_END;
    if (typed < plan_.name.size()) {
      const auto at = NAME_ALPHABET.find(plan_.name[typed]);
      target = at == std::string_view::npos ? 0 : static_cast<std::int32_t>(at);
    }
    const std::int32_t c = r.name_cursor;
    if (c / 16 != target / 16) return INPUT_DOWN;
    if (c % 16 != target % 16) return INPUT_RIGHT;
    return SHOT;
  }

  std::uint16_t result(const ResultScreen& r) {
    switch (r.state) {
      case RESULT_NAME_ENTRY: return r.timer >= 10 ? type_name(r) : 0;
      case RESULT_SCORE_SAVED: return r.timer >= 90 ? tap(SHOT) : 0;
      case RESULT_REPLAY_QUESTION:
        if (r.timer < 12) return 0;
        if (r.cursor != (plan_.save_replay ? 0 : 1)) return tap(INPUT_RIGHT);
        return tap(SHOT);
      case RESULT_REPLAY_REFUSED: return r.timer >= 20 ? tap(SHOT) : 0;
      case RESULT_REPLAY_SLOTS: return r.timer >= 20 ? tap(SHOT) : 0;
      case RESULT_REPLAY_OVERWRITE: return r.timer >= 20 ? tap(SHOT) : 0;
      case RESULT_REPLAY_NAME: return r.timer >= 30 ? type_name(r) : 0;
      default: return 0;
    }
  }

  const Plan& plan_;
  std::uint16_t prev_ = 0;
  std::uint64_t play_frames_ = 0;
  bool in_continue_menu_ = false;
  bool played_ = false;
};

}  // namespace detail

// A copy of the run's values without its list of score events (which grows
// all run long and is not compared).
inline RunState run_values(RunState& live) {
  auto events = std::move(live.score_events);
  RunState out = live;
  live.score_events = std::move(events);
  return out;
}

// One logic frame with the trace kept, and its drawn frame, as the session
// tool runs them; false when the World asked to quit or reset.
inline bool step_frame(World& w, std::vector<TraceRecord>& trace) {
  const FrameOutcome o = w.update_frame();
  w.trace_frame();
  auto& records = w.state.globals.trace->records;
  trace.insert(trace.end(), records.begin(), records.end());
  records.clear();
  if (o != FrameOutcome::Continue) return false;
  w.draw_frame();
  w.end_frame();
  return true;
}

// Plays the plan from the World's first frame until the title menu shows
// again after the game (or the frame cap, or a reset).
inline StoryRun play_story(LoadedWorld& lw, const Plan& plan) {
  World& w = *lw.world;
  w.state.globals.trace.emplace();
  StoryRun run;
  SceneWatch watch(w);
  detail::Player player(plan);
  for (std::uint64_t f = 0; f < plan.frame_cap && !run.back_at_title; ++f) {
    const std::uint16_t word = player.word(w, run);
    run.words.push_back(word);
    lw.host->inputs.assign(1, PolledInput{0, 0, 0, 0, {}, word});
    const bool going = step_frame(w, run.trace);
    for (const SceneEvent& e : watch.after_frame(w)) {
      run.events.push_back(e);
      if (e.kind == SceneEvent::Kind::Stage && w.state.player) {
        const RunState now = run_values(w.state.player->run);
        run.sessions.push_back({e.stage, e.frame, now, now});
      }
    }
    if (w.state.globals.current_scene == SCENE_PLAY && w.state.player && !run.sessions.empty()) {
      run.sessions.back().last = run_values(w.state.player->run);
    }
    if (!going || (plan.stop_when_play_starts && !run.sessions.empty())) break;
  }
  return run;
}

// A saved replay played back in a fresh World from its first stage to its
// last, until it leaves for the title.
inline StoryRun play_back(const testing::Bytes& replay_file, std::uint64_t frame_cap = 120'000) {
  CoreOptions o;
  o.replay = "/replays/story.rpy";
  auto host = std::make_unique<testing::FakeHost>();
  const auto config = formats::GameConfig{}.encode();
  host->saves["velk.cfg"] = testing::Bytes(config.begin(), config.end());
  host->files["/replays/story.rpy"] = replay_file;
  LoadedWorld lw = load_world({.options = std::move(o), .host = std::move(host)});
  StoryRun run;
  if (!lw.world) return run;
  World& w = *lw.world;
  w.state.globals.trace.emplace();
  SceneWatch watch;
  for (std::uint64_t f = 0; f < frame_cap; ++f) {
    const bool going = step_frame(w, run.trace);
    for (const SceneEvent& e : watch.after_frame(w)) run.events.push_back(e);
    if (!going || (w.state.globals.current_scene == SCENE_TITLE && f > 100)) break;
  }
  return run;
}

// The last trace record of every game frame of play, by stage and game frame.
inline std::map<std::pair<std::uint64_t, std::uint64_t>, TraceRecord> by_stage_frame(const std::vector<TraceRecord>& t) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, TraceRecord> out;
  for (const TraceRecord& r : t)
    if (r.game_frame > 0 && r.scene == static_cast<std::uint64_t>(SCENE_PLAY)) out[{r.stage_index, r.game_frame}] = r;
  return out;
}

}  // namespace velk::core::story
