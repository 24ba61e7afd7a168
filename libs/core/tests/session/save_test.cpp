// Saving at the World's edges: the one permission to save, the last save of
// a session, the save from a copy, the result screen's slot list and the
// replay written at the end of a game.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "velk/base/log.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/gamemgr.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/session/replay_file.hpp"
#include "velk/core/session/score.hpp"
#include "velk/core/session/score_file.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/scoredat.hpp"
#include "velk/testing/replay_writer.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {
namespace {

using testing::make_test_world;
using testing::TestWorld;

// The warnings of one test, as "level target message".
struct LogLines {
  std::vector<std::string> lines;
  LogLines() {
    // The hook captures this, so the object has to stay in place while it is installed; tests
    // declare it before the World so that it also outlives the World's own teardown.
    base::log::set_record_hook([this](base::log::Level level, std::string_view target, std::string_view message) {
      lines.push_back(std::string(level == base::log::Level::Warn ? "warn " : level == base::log::Level::Info ? "info " : "other ") +
                      std::string(target) + " " + std::string(message));
    });
  }
  // An empty hook replaces the capturing one; otherwise a later log line would be pushed into a
  // destroyed vector.
  ~LogLines() { base::log::set_record_hook({}); }
};

// A World with one recorded stage of three frames, as a game leaves it.
void record_a_stage(TestWorld& t) {
  // The ASSERT leaves only this helper, not the calling test. After the helper returns, the
  // recording is reachable through globals.replay, which is where the tests below alter it or
  // expect it to be gone.
  auto setup = create_replay_manager(*t, false, RunState{});
  ASSERT_TRUE(setup);
  t->state.game_manager.emplace().replay.emplace(setup->state);
  t->state.globals.flags = FLAG_RUNNING;
  // One dispatch records one frame, so these three words come back in this order in the parsed
  // stage.
  for (std::uint16_t w : {0x10, 0x11, 0x12}) {
    t->state.input = w;
    t->dispatch_calc(TaskKind::ReplayManager, 0, 0);
  }
  // Set after the last frame, because the replay header takes its score when the file is built;
  // 4242 is the number read back later.
  t->state.player.emplace().run.score = 4242;
}

// Keeps just the written paths, in order, and drops other host entries such as "game_clock" or
// "mkdir replay".
std::vector<std::string> writes(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const auto& l : log)
    if (l.starts_with("write ")) out.push_back(l.substr(6));
  return out;
}

// Every writer builds its bytes; only while saving is allowed does it write.
TEST(SaveFlag, EveryWriterBuildsItsBytesAndWritesOnlyWhileAllowed) {
  const struct {
    const char* name;
    std::function<std::vector<std::uint8_t>(TestWorld&)> run;
    std::vector<std::string> written;
  } writers[] = {
      {"write_score_dat", [](TestWorld& t) { return write_score_dat(t->state, t->state.rng, 1, *t.host); },
       {"score.dat"}},
      {"save_score_from_clone", [](TestWorld& t) { return save_score_from_clone(*t); }, {"score.dat", "velk.cfg"}},
      {"World::shutdown",
       [](TestWorld& t) {
         t->shutdown();
         // shutdown returns nothing, so a dummy byte satisfies the shared check that the result is
         // not empty.
         return std::vector<std::uint8_t>{1};
       },
       {"score.dat", "velk.cfg"}},
      {"build_replay_file",
       [](TestWorld& t) {
         // The replay writer needs a finished recording, so the stage is recorded inside the
         // writer's own step; a dropped replay would turn into an empty vector and fail the check.
         record_a_stage(t);
         return build_replay_file(*t, 2, {'A', 'B', 'C', 0, 0, 0, 0, 0}).value_or(std::vector<std::uint8_t>{});
       },
       {"replay/vlk_02.rpy"}},
  };
  for (const auto& w : writers) {
    for (const bool allowed : {false, true}) {
      SCOPED_TRACE(std::string(w.name) + (allowed ? " allowed" : " off"));
      std::vector<std::string> log;
      // A new World for each combination, since shutdown and the replay writer use up state that a
      // second run would need.
      auto t = make_test_world();
      t.host->log = &log;
      // config_dirty is the permission to save, whatever its name suggests; each test here that
      // expects a written file turns it on first.
      t->state.globals.config_dirty = allowed;
      EXPECT_FALSE(w.run(t).empty());
      EXPECT_EQ(writes(log), allowed ? w.written : std::vector<std::string>{});
      // Looks at the host's stored files as well as its log, so a logged write that stored nothing
      // would be noticed.
      for (const auto& path : w.written) EXPECT_EQ(t.host->saves.contains(path), allowed) << path;
    }
  }
}

TEST(SaveFromClone, LeavesTheLiveWorldAsItWas) {
  auto t = make_test_world();
  GameGlobals& g = t->state.globals;
  g.config_dirty = true;
  g.config.slow_mode = 1;  // regrouping would put the snapshot back
  g.spell_snapshot.emplace(formats::SPELL_CARD_COUNT);
  // The snapshot holds default records, so this 5 tells the two apart: it stays in the live World
  // and becomes 0 in a regrouped copy.
  g.score.spell_cards[9].counters[0][formats::SPELL_ATTEMPTS][0] = 5;
  // Added with difficulty 3 before 1, so regrouping has to reorder them and any change to the live
  // list would show.
  for (const std::uint8_t difficulty : {3, 1}) {
    HighScoreRecord r = new_hscr_chunk();
    set_high_score_entry(r, 1000, 0, difficulty, 2, {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'}, "01/02");
    g.score.high_scores.push_back(r);
  }
  g.total_timer = 100;
  g.score_valid = false;
  t.host->game_clock = 5000;
  t->state.rng.state = 0x3141;
  // Writing draws random numbers, so the generator is noted here to show that the save spends a
  // copy's draws and not the live ones.
  const GameRng rng = t->state.rng;
  const formats::ScoreData score = g.score;

  const std::vector<std::uint8_t> bytes = save_score_from_clone(*t);
  EXPECT_EQ(t->state.rng.state, rng.state);
  EXPECT_EQ(t->state.rng.draws, rng.draws);
  EXPECT_EQ(t->state.rng.draws_since_mark, rng.draws_since_mark);
  EXPECT_EQ(g.score, score);
  EXPECT_EQ(g.total_timer, 100u);
  EXPECT_FALSE(g.score_valid);
  // score.dat holds the copy's regrouped data, while velk.cfg is compared with the live
  // configuration.
  EXPECT_EQ(t.host->saves.at("score.dat"), bytes);
  const auto config = g.config.encode();
  EXPECT_EQ(t.host->saves.at("velk.cfg"), testing::Bytes(config.begin(), config.end()));

  // What was saved is what the writer gives on a copy: regrouped, with the
  // snapshot put back and the copy's play time.
  WorldState copy = t->clone();
  // The bytes can match only because the live state, its generator included, is untouched: the new
  // copy starts from the same random state and clock.
  EXPECT_EQ(write_score_dat(copy, copy.rng, 1, *t.host), bytes);
  EXPECT_EQ(copy.globals.score.spell_cards[9].counters[0][formats::SPELL_ATTEMPTS][0], 0);
  // The clock moved from 100 to 5000, so 4900 milliseconds are added to zero: 4 seconds and 900
  // milliseconds.
  EXPECT_EQ(copy.globals.score.play_status.total_time, (std::array<std::uint32_t, 4>{0, 0, 4, 900}));
}

// A recording sink that writes its commands into the same log as the host.
class LoggedAudio : public testing::RecordingAudioSink {
 public:
  // Stores a bare pointer, so the log must outlive the World that owns this sink.
  explicit LoggedAudio(std::vector<std::string>* log) : log_(log) {}
  void command(output::AudioCommand cmd) override {
    // Two variants are nested: the command must first be a MIDI command and then hold a stop.
    // Everything else is logged as "audio other", and nothing is passed on to the base class.
    const auto* m = std::get_if<output::MidiCommand>(&cmd);
    log_->push_back(m && std::holds_alternative<output::MidiStop>(*m) ? "audio midi stop" : "audio other");
  }

 private:
  std::vector<std::string>* log_;
};

TEST(Shutdown, StopsTheMidiMusicDrainsThenSaves) {
  for (const std::uint8_t mode : {MUSIC_MIDI, MUSIC_STREAMED}) {
    // Declared before the World, so it is destroyed after the World and its sink.
    std::vector<std::string> log;
    auto t = make_test_world();
    t.host->log = &log;
    t->audio_sink = std::make_unique<LoggedAudio>(&log);
    t->state.globals.config_dirty = true;
    t->state.sound.music_mode = mode;
    // Set in both modes, so the music mode alone decides whether a MIDI stop is sent.
    t->state.sound.midi_ready = true;
    // A command still waiting at shutdown; it must reach the sink rather than be lost.
    t->state.sound.commands.emplace_back(std::in_place_type<output::BgmCommand>, std::in_place_type<output::StopBgm>);
    t->shutdown();
    // The order matters here: audio goes out first, then the clock is read for the play time, and
    // then the files are written. In MIDI mode the stop follows the command that was already
    // queued.
    std::vector<std::string> expected = {"audio other", "game_clock", "write score.dat", "write velk.cfg"};
    if (mode == MUSIC_MIDI) expected.insert(expected.begin() + 1, "audio midi stop");
    EXPECT_EQ(log, expected) << int{mode};
    EXPECT_TRUE(t->state.sound.commands.empty());
  }
}

TEST(ReplaySlots, FifteenEntriesFromTheSaveFolder) {
  auto t = make_test_world();
  std::vector<std::string> log;
  t.host->log = &log;
  formats::Replay good = testing::sample_replay();
  const auto file = replay_file_bytes(good, {}, "");
  const auto parsed_good = formats::parse_replay(file, std::nullopt);
  ASSERT_TRUE(parsed_good);
  t.host->saves[replay_slot_path(1)] = file;
  t.host->saves[replay_slot_path(15)] = file;
  // The path function accepts 16, so it is the loader that has to stop at slot 15.
  t.host->saves[replay_slot_path(16)] = file;
  testing::Bytes damaged = file;
  damaged[40] ^= 0x55;
  t.host->saves[replay_slot_path(2)] = damaged;
  // Files 2 and 3 carry the same damage, but only entry 2 of the list held a replay beforehand;
  // entry 1 was empty and stays so.
  t.host->saves[replay_slot_path(3)] = damaged;

  // Deliberately longer than the slot list, so the loader has to cut it to 15.
  std::vector<std::optional<formats::Replay>> slots(20);
  slots[2] = good;  // shown on an earlier visit: a damaged file leaves it
  load_replay_slots(*t, slots);
  ASSERT_EQ(slots.size(), 15u);
  for (std::size_t i = 0; i < 15; ++i) {
    // File n fills entry n - 1: files 1 and 15 give entries 0 and 14, and entry 2 is the one kept
    // from before.
    const bool present = i == 0 || i == 2 || i == 14;
    EXPECT_EQ(slots[i].has_value(), present) << i;
  }
  // Compared with a parsed copy, because the loaded entry has been through writing and parsing
  // too.
  EXPECT_EQ(slots[0], *parsed_good);
  EXPECT_EQ(replay_slot_path(1), "replay/vlk_01.rpy");
  EXPECT_EQ(replay_slot_path(15), "replay/vlk_15.rpy");
  EXPECT_EQ(log.front(), "mkdir replay");
  ASSERT_EQ(t->state.se_queue.size(), 1u);
  EXPECT_EQ(t->state.se_queue[0].id, SE_SELECTED);
}

TEST(LastWordUnlocks, ReadTheWorkingClearMasks) {
  auto t = make_test_world();
  GameGlobals& g = t->state.globals;
  // Endings of two shot types without continues, so far only in the working masks.
  g.no_continue_clears[0][1] = 0x4000;
  g.no_continue_clears[6][3] = 0x4000;
  g.all_clears[12][3] = 0x4000;
  update_last_word_unlocks(*t);
  EXPECT_EQ(g.score.last_word_unlocks[0], 205);
  // Card 206 needs three endings and there are two, so its byte stays 0; byte k stands for card
  // 205 + k.
  EXPECT_EQ(g.score.last_word_unlocks[1], 0);
  EXPECT_EQ(g.score.last_word_unlocks[15], 220);
}

TEST(BuildReplayFile, WritesTheSlotAndParsesBack) {
  LogLines logs;
  auto t = make_test_world();
  t->state.globals.config_dirty = true;
  record_a_stage(t);
  const auto bytes = build_replay_file(*t, 3, {'A', 'B', 'C', 0, 0, 0, 0, 0});
  ASSERT_TRUE(bytes);
  // Building consumes the recording, so the same run cannot be written a second time.
  EXPECT_FALSE(t->state.globals.replay);
  EXPECT_EQ(t.host->saves.at("replay/vlk_03.rpy"), *bytes);
  EXPECT_TRUE(logs.lines.empty());  // no warning; the info line "replay saved to ..." is not recorded
  const auto parsed = formats::parse_replay(*bytes, std::nullopt);
  ASSERT_TRUE(parsed) << parsed.error().display();
  // The name is a field of eight bytes; its text ends before the first zero.
  EXPECT_EQ(formats::replay_name_text(*parsed), "ABC");
  EXPECT_EQ(formats::replay_header_score(*parsed), 4242u);
  ASSERT_TRUE(parsed->stages[0]);
  // The three recorded words follow a leading 0; another 0 and two 0xCDCD words close the list.
  EXPECT_EQ(parsed->stages[0]->inputs, (std::vector<std::uint16_t>{0, 0x10, 0x11, 0x12, 0, 0xCDCD, 0xCDCD}));
}

TEST(BuildReplayFile, ADroppedReplayIsLoggedWithItsReason) {
  const struct {
    const char* name;
    std::function<void(World&)> spoil;
    const char* line;
  } cases[] = {
      {"configuration changed", [](World& w) { w.state.globals.config.bgm_volume ^= 1; },
       "warn velk_core::replay replay not saved: the game configuration changed during the run"},
      {"slow mode",
       [](World& w) {
         w.state.globals.config.slow_mode = 1;
         // The recorded setting is changed together with the live one, so they agree and the
         // reason given is slow mode, not a changed configuration.
         w.state.globals.replay->info[formats::REPLAY_INFO_SLOW_MODE_AT] = 1;
       },
       "warn velk_core::replay replay not saved: it was recorded in slow mode"},
  };
  for (const auto& c : cases) {
    LogLines logs;
    auto t = make_test_world();
    t->state.globals.config_dirty = true;
    record_a_stage(t);
    // Spoiled only after the recording is complete, so what differs is the state at saving time.
    c.spoil(*t);
    EXPECT_FALSE(build_replay_file(*t, 1, {}));
    EXPECT_TRUE(t.host->saves.empty()) << c.name;
    // Comparing the whole list also shows that one reason is logged and no second one follows.
    EXPECT_EQ(logs.lines, std::vector<std::string>{c.line}) << c.name;
  }
}

TEST(HandOverReplay, SlotFromTheSettingOrDropped) {
  const struct {
    std::optional<std::uint32_t> setting;
    // A given setting is held to slots 1 to 15, so 0 becomes 1 and 99 becomes 15. No setting at
    // all is different from 0: the replay is dropped.
    const char* path;  // none: dropped
  } cases[] = {{0, "replay/vlk_01.rpy"}, {7, "replay/vlk_07.rpy"}, {99, "replay/vlk_15.rpy"}, {std::nullopt, nullptr}};
  for (const auto& c : cases) {
    auto t = make_test_world();
    t->state.globals.config_dirty = true;
    // The file takes its player name from the last name in the score data.
    t->state.globals.score.last_name.name = {'Z', 'E', 'D', 0, 0, 0, 0, 0};
    t->options.replay_save = c.setting;
    record_a_stage(t);
    hand_over_replay(*t);
    // The recording is gone in both outcomes, written or dropped.
    EXPECT_FALSE(t->state.globals.replay);
    if (c.path == nullptr) {
      EXPECT_TRUE(t.host->saves.empty());
      continue;
    }
    ASSERT_TRUE(t.host->saves.contains(c.path)) << c.path;
    const auto parsed = formats::parse_replay(t.host->saves.at(c.path), std::nullopt);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(formats::replay_name_text(*parsed), "ZED");
  }
}

}  // namespace
}  // namespace velk::core
