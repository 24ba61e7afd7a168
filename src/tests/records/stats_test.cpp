/*
 * Drives the run recorder one observation at a time and checks the exact events it returns, then
 * checks how events become JSON lines and are read back. The scenario tests build observations
 * with title() and game(), feed them in order to one StatsRecorder, and compare the result of each
 * step() and of the closing finish(). Order matters because a run begins in the play scene only
 * after a frame outside it. The file tests cover the other half: record_stats_event() appends
 * lines, and parse_stats_line() and parse_stats_event() turn text back into events.
 */
#include "records/stats.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/log_capture.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

using namespace stats;
using Obs = StatsObservation;

// Only the scene is set, so the observation carries no player and no spell state. One such frame
// both ends an open run and lets the next play frame start a new one.
Obs title() {
  Obs o;
  o.scene = core::SCENE_TITLE;
  return o;
}

// The tests fill this with designated initializers, which C++ accepts only in declaration order;
// moving a field breaks the calls that name it. The defaults describe a recordable story frame
// with a player and no card.
struct Play {
  std::int32_t misses = 0, bombs = 0;
  std::uint8_t continues = 0;
  std::uint64_t score = 0;
  std::uint64_t stage = 0;
  std::optional<std::uint16_t> card = std::nullopt;
  bool captured = false;
  std::int32_t scene = core::SCENE_PLAY;
  std::uint32_t flags = 0;
  bool paused = false;
  bool player = true;
  bool saving = true;
};

// The shot type and difficulty are fixed at 3 and 1, which is why the expected start events below
// read 3, 1 and then the stage.
Obs game(const Play& p) {
  Obs o;
  o.scene = p.scene;
  o.flags = p.flags;
  o.game_manager = true;
  // This flag decides whether a run is recorded at all: the "saving off" case clears it and
  // expects no events.
  o.config_dirty = p.saving;
  o.shot_type = 3;
  o.difficulty = 1;
  o.stage_index = p.stage;
  o.pause_menu = p.paused ? 2 : 0;
  if (p.player) o.player = Obs::PlayerCounters{p.misses, p.bombs, p.continues, p.score};
  // The spell state is present even without a card, so "no card" is told by the empty card number
  // and not by a missing state.
  o.spell = Obs::SpellCardState{p.captured, p.card, {}};
  // Must spell the same text as name_of(): card 13 would give "Card3" in both places.
  if (p.card) o.spell->name = {'C', 'a', 'r', 'd', static_cast<std::uint8_t>('0' + *p.card % 10)};
  return o;
}

std::string name_of(std::uint16_t card) { return "Card" + std::to_string(card % 10); }

struct Frame {
  Obs obs;
  std::vector<StatsEvent> events;
};

// The frames share one recorder, so each expectation depends on all the frames before it. The
// default for at_finish says that no run is left open after the last frame.
void run_scenario(const char* name, const std::vector<Frame>& frames, std::vector<StatsEvent> at_finish = {}) {
  StatsRecorder r("unused");
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(r.step(frames[i].obs), frames[i].events) << name << ", frame " << i;
  EXPECT_EQ(r.finish(), at_finish) << name << ", at the session's end";
}

TEST(StatsRecorder, StoryRunFromTheTitleWithDeathsBombsAndTheEnd) {
  // Events come from rises in the counters: misses going from 0 to 2 give two deaths. A fall
  // lowers the base, so the later rise from 0 to 1 counts again. The end event holds ten times the
  // last score, 21 becoming 210. Its five frames are those with scores 7, 9, 20, 20 and 21; the
  // start frame, the paused one and the next-stage one are left out.
  run_scenario("story", {
      {title(), {}},
      {game({.score = 5}), {Start{PlayMode::Story, 3, 1, 0}}},
      {game({.score = 7}), {}},
      {game({.misses = 2, .score = 9}), {Death{0}, Death{0}}},  // two misses in one frame
      {game({.misses = 2, .bombs = 1, .score = 9, .paused = true}), {Bomb{0}}},
      {game({.misses = 2, .bombs = 1, .score = 9, .stage = 1, .scene = core::SCENE_NEXT_STAGE}), {Stage{1}}},
      {game({.misses = 2, .bombs = 1, .continues = 1, .score = 20, .stage = 1}), {Continue{1}}},
      // Counters that fall (a new player record) push nothing.
      {game({.misses = 0, .bombs = 0, .continues = 1, .score = 20, .stage = 1}), {}},
      {game({.misses = 1, .continues = 1, .score = 21, .stage = 1}), {Death{1}}},
      // Frames: the scene-2 frames after the start but the paused one.
      {title(), {End{210, 5, 1, RunEndReason::Menu}}},
  });
}

TEST(StatsRecorder, EndReasonsFollowTheSceneAndANewRunNeedsTheTitleFirst) {
  // The scene that follows the game selects the reason. The result screen gives the same reason as
  // the title does.
  const std::pair<std::int32_t, RunEndReason> scenes[] = {
      {core::SCENE_ENDING, RunEndReason::Ending},
      {core::SCENE_RETRY, RunEndReason::Retry},
      {core::SCENE_SPELL_RETRY, RunEndReason::Retry},
      {core::SCENE_GAME_RESULT, RunEndReason::Menu},
  };
  for (const auto& [scene, reason] : scenes) {
    // Starts from title() so that nothing but the scene number differs from a title frame.
    Obs out = title();
    out.scene = scene;
    // The frame that ends the run also counts as being outside, so the next play frame starts a
    // run at once. That second run is still open at the end and closes with Quit.
    run_scenario("end", {
        {title(), {}},
        {game({}), {Start{PlayMode::Story, 3, 1, 0}}},
        {out, {End{0, 0, 0, reason}}},
        {game({}), {Start{PlayMode::Story, 3, 1, 0}}},  // the retried run starts again
    }, {End{0, 0, 0, RunEndReason::Quit}});
  }
  // A session that begins in the game scene records nothing until it has been outside.
  run_scenario("direct", {{game({}), {}}, {game({.misses = 1}), {}}, {title(), {}}, {game({}), {Start{PlayMode::Story, 3, 1, 0}}}},
               {End{0, 0, 0, RunEndReason::Quit}});
  // Scene 3 alone does not start a run.
  run_scenario("next stage", {{title(), {}}, {game({.scene = core::SCENE_NEXT_STAGE}), {}}, {game({}), {Start{PlayMode::Story, 3, 1, 0}}}},
               {End{0, 0, 0, RunEndReason::Quit}});
}

TEST(StatsRecorder, ModesAndRunsThatAreNotRecorded) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    bool saving;
    std::vector<StatsEvent> first;
  };
  // Spell practice sets both practice flags and must come out as Spell, so that flag takes
  // precedence over stage practice. An empty list marks a run that must stay unrecorded.
  const Case cases[] = {
      {"practice", core::FLAG_STAGE_PRACTICE, true, {Start{PlayMode::Practice, 3, 1, 0}}},
      {"spell practice", core::FLAG_SPELL_PRACTICE | core::FLAG_STAGE_PRACTICE, true, {Start{PlayMode::Spell, 3, 1, 0}}},
      {"replay", core::FLAG_REPLAY, true, {}},
      {"demo", core::FLAG_DEMO, true, {}},
      {"saving off", 0, false, {}},
  };
  // In the recorded cases the last frame drops the mode flag in mid-run, yet the run goes on: it
  // is the second frame after the start, hence the 2 in the end event. In the unrecorded cases the
  // first play frame has used up the title, so later play frames start nothing.
  for (const Case& c : cases) {
    const bool recorded = !c.first.empty();
    run_scenario(c.name, {
        {title(), {}},
        {game({.flags = c.flags, .saving = c.saving}), c.first},
        {game({.misses = 1, .flags = c.flags, .saving = c.saving}), recorded ? std::vector<StatsEvent>{Death{0}} : std::vector<StatsEvent>{}},
        // Leaving the replay for the game scene itself does not begin a run either.
        {game({.misses = 1, .saving = c.saving}), {}},
    }, recorded ? std::vector<StatsEvent>{End{0, 2, 0, RunEndReason::Quit}} : std::vector<StatsEvent>{});
  }
  // The difficulty and the stage are clamped.
  StatsRecorder r("unused");
  // A recorder needs a frame outside the game before it will start a run, so this step comes
  // first.
  r.step(title());
  Obs o = game({.stage = 12});
  // Difficulty 9 comes out as 4 and -3 as 0, while stage 12 comes out as 8.
  o.difficulty = 9;
  EXPECT_EQ(r.step(o), (std::vector<StatsEvent>{Start{PlayMode::Story, 3, 4, 8}}));
  o.difficulty = -3;
  // Closes the first run; without it the next play frame would only continue that run and give no
  // start event.
  r.step(title());
  EXPECT_EQ(r.step(o), (std::vector<StatsEvent>{Start{PlayMode::Story, 3, 0, 8}}));
}

TEST(StatsRecorder, SpellCardsBeginEndAndFollowEachOther) {
  // When the card number changes from 3 to 4, the captured flag seen in that same frame belongs to
  // card 3, and its end comes before the new card's beginning. A card still running at the end is
  // closed as not captured, ahead of the run itself.
  run_scenario("cards", {
      {title(), {}},
      {game({.card = 3}), {Start{PlayMode::Story, 3, 1, 0}, Spell{3, 0, name_of(3)}}},  // a card already running
      {game({.card = 3}), {}},
      {game({.card = 4, .captured = true}), {SpellEnd{3, true}, Spell{4, 0, name_of(4)}}},
      {game({.captured = false}), {SpellEnd{4, false}}},
      {game({.card = 5}), {Spell{5, 0, name_of(5)}}},
  }, {SpellEnd{5, false}, End{0, 4, 0, RunEndReason::Quit}});  // the window closed during the card
  // The title frame has no spell state, which closes the card as not captured. The card's end must
  // precede the run's end so that a reader finds it inside the run.
  run_scenario("card at the title", {
      {title(), {}},
      {game({.card = 6}), {Start{PlayMode::Story, 3, 1, 0}, Spell{6, 0, name_of(6)}}},
      {title(), {SpellEnd{6, false}, End{0, 0, 0, RunEndReason::Menu}}},
  });
}

TEST(StatsRecorder, CountersStartWithTheFirstFrameThatHasAPlayer) {
  // The run starts without a player, but its counters have no base yet. The first frame with a
  // player supplies it, so the 4 earlier misses are not counted and the rise from 4 to 5 gives one
  // death.
  run_scenario("no player at the start", {
      {title(), {}},
      {game({.misses = 4, .player = false}), {Start{PlayMode::Story, 3, 1, 0}}},
      {game({.misses = 4, .score = 3}), {}},  // the snapshot is taken, nothing is counted
      {game({.misses = 5, .score = 3}), {Death{0}}},
      {title(), {End{30, 2, 0, RunEndReason::Menu}}},
  });
  // A snapshot below zero counts from zero.
  run_scenario("negative snapshot", {
      {title(), {}},
      {game({.misses = -2, .bombs = -1}), {Start{PlayMode::Story, 3, 1, 0}}},
      {game({.misses = 1, .bombs = 0}), {Death{0}}},
  }, {End{0, 1, 0, RunEndReason::Quit}});
  // A score that went negative in the game counts as 0.
  StatsRecorder r("unused");
  r.step(title());
  // All bits set is -1 when read as a signed number, which stands for a score that dropped below
  // zero.
  r.step(game({.score = ~std::uint64_t{0}}));
  EXPECT_EQ(r.run_score, 0u);
}

TEST(StatsFile, EveryKindRoundTripsThroughTheLine) {
  // The values sit at the edges of their types: the largest 64-bit score and the largest 16-bit
  // card. The spell name holds quotes and a character outside ASCII, so escaping and UTF-8 are
  // tested too.
  const StatsEvent events[] = {
      Start{PlayMode::Spell, 11, 4, 8},
      Stage{2},
      Death{3},
      Bomb{4},
      Spell{65535, 5, "Sign \"Lantern\" ☆"},
      SpellEnd{7, true},
      Continue{1},
      End{18446744073709551615u, 123456, 6, RunEndReason::Retry},
  };
  for (const StatsEvent& e : events) {
    const std::string line = stats_event_line(e, 1700000000);
    EXPECT_EQ(parse_stats_line(line), (StatsLine{1700000000, e})) << line;
  }
  // The exact text is fixed here: keys in alphabetical order, no spaces, and a version field.
  // Files already written depend on this form.
  EXPECT_EQ(stats_event_line(Start{PlayMode::Story, 0, 1, 1}, 42),
            R"({"diff":1,"ev":"start","mode":"story","shot":0,"stage":1,"t":42,"v":1})");
  EXPECT_EQ(stats_event_line(End{120, 7384, 2, RunEndReason::Quit}, 9),
            R"({"ev":"end","frames":7384,"reason":"quit","score":120,"stage":2,"t":9,"v":1})");
}

TEST(StatsFile, ReaderSkipsBadLinesAndKeepsTheRest) {
  // A line is refused for a wrong version, a missing or badly typed required field, a number that
  // does not fit its type, or an unknown mode or event. It is still accepted with an extra field,
  // a name that is not text (read as empty) or no reason (read as Menu). The reader checks only
  // that numbers fit: difficulty 200 passes, although the recorder clamps to 4.
  const std::pair<const char*, std::optional<StatsEvent>> lines[] = {
      {R"({"ev":"death","stage":2,"t":1,"v":1})", Death{2}},
      {R"({"ev":"death","stage":2,"t":1,"v":2})", std::nullopt},
      {R"({"ev":"death","stage":2,"v":1})", std::nullopt},
      {R"({"ev":"death","stage":2,"t":-1,"v":1})", std::nullopt},
      {R"({"ev":"death","stage":2,"t":1.5,"v":1})", std::nullopt},
      {R"({"ev":"death","stage":2,"t":1,"v":1.0})", std::nullopt},
      {R"({"ev":"start","mode":"demo","shot":0,"diff":0,"stage":0,"t":1,"v":1})", std::nullopt},
      {R"({"ev":"start","mode":1,"shot":0,"diff":0,"stage":0,"t":1,"v":1})", std::nullopt},
      {R"({"ev":"start","mode":"practice","shot":255,"diff":200,"stage":255,"t":1,"v":1})", Start{PlayMode::Practice, 255, 200, 255}},
      {R"({"ev":"start","mode":"story","shot":256,"diff":0,"stage":0,"t":1,"v":1})", std::nullopt},
      {R"({"ev":"stage","stage":300,"t":1,"v":1})", std::nullopt},
      {R"({"ev":"bomb","t":1,"v":1})", std::nullopt},
      {R"({"ev":"spell","card":65536,"stage":0,"t":1,"v":1})", std::nullopt},
      {R"({"ev":"spell","card":12,"stage":0,"name":7,"t":1,"v":1})", Spell{12, 0, ""}},
      {R"({"ev":"spell_end","card":12,"t":1,"v":1})", std::nullopt},
      {R"({"ev":"spell_end","card":12,"captured":1,"t":1,"v":1})", std::nullopt},
      {R"({"ev":"spell_end","card":12,"captured":false,"t":1,"v":1,"extra":[1,2]})", SpellEnd{12, false}},
      {R"({"ev":"end","score":5,"frames":6,"stage":1,"t":1,"v":1})", End{5, 6, 1, RunEndReason::Menu}},
      {R"({"ev":"end","score":5,"frames":6,"stage":1,"reason":"menu","t":1,"v":1})", End{5, 6, 1, RunEndReason::Menu}},
      {R"({"ev":"end","score":5,"frames":6,"stage":1,"reason":"ending","t":1,"v":1})", End{5, 6, 1, RunEndReason::Ending}},
      {R"({"ev":"end","score":-5,"frames":6,"stage":1,"t":1,"v":1})", std::nullopt},
      {R"({"ev":"end","score":5,"stage":1,"t":1,"v":1})", std::nullopt},
      {R"({"ev":"explode","stage":1,"t":1,"v":1})", std::nullopt},
      {R"([1,2,3])", std::nullopt},
      {R"({"ev":"death","stage":2,"t":1,)", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  // The same lines are joined into one text, so that bad lines are also tested between good ones,
  // where they must be skipped without ending the read.
  std::string text;
  std::vector<StatsEvent> expected;
  for (const auto& [line, event] : lines) {
    const auto got = parse_stats_line(line);
    EXPECT_EQ(got.has_value(), event.has_value()) << line;
    // The check above already reports a mismatch; this guard keeps the comparison from reading an
    // empty optional.
    if (got && event) {
      EXPECT_EQ(got->event, *event) << line;
    }
    text += line;
    text += "\r\n";  // a carriage return before the line feed is dropped
    if (event) expected.push_back(*event);
  }
  text += R"({"ev":"bomb","stage":0,"t":3,"v":1})";  // the last line without its line feed
  expected.push_back(Bomb{0});
  // The reader holds the position in the text, and each parse_stats_event() call moves it on to
  // the next accepted line. An empty result therefore means the end of the text and not a bad
  // line.
  StatsLines reader{text};
  std::vector<StatsEvent> got;
  while (auto e = parse_stats_event(reader)) got.push_back(e->event);
  EXPECT_EQ(got, expected);
}

std::string read_text(const std::filesystem::path& p) {
  // Binary mode keeps line ends as they are on disk, which the exact comparisons rely on.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StatsFile, WriterAppendsOneBatchAndClosesAnUnfinishedLine) {
  testing::TempDir dir;
  // Neither parent folder is created by the test, so the writer has to make them on its first real
  // batch.
  StatsRecorder r(dir / "deep" / "save" / "stats.jsonl");
  record_stats_event(r, {}, 5);
  EXPECT_FALSE(std::filesystem::exists(r.file));  // an empty batch does nothing
  const StatsEvent two[] = {Death{1}, Bomb{1}};
  // Both events of the batch carry the one time passed in, 5.
  record_stats_event(r, two, 5);
  EXPECT_EQ(read_text(r.file), R"({"ev":"death","stage":1,"t":5,"v":1})" "\n" R"({"ev":"bomb","stage":1,"t":5,"v":1})" "\n");
  // A crash left half a line behind: the next batch starts on a line of its own.
  std::ofstream(r.file, std::ios::app) << R"({"ev":"dea)";
  const StatsEvent one[] = {Continue{2}};
  record_stats_event(r, one, 6);
  const std::string text = read_text(r.file);
  EXPECT_NE(text.find(R"({"ev":"dea)" "\n" R"({"ev":"continue","stage":2,"t":6,"v":1})" "\n"), std::string::npos) << text;
  // The broken piece now ends in a line feed and is skipped as a bad line, which leaves the two
  // events of the first batch and the one of the second.
  StatsLines lines{text};
  int accepted = 0;
  while (parse_stats_event(lines)) ++accepted;
  EXPECT_EQ(accepted, 3);
  EXPECT_FALSE(r.failure_reported);
}

TEST(StatsFile, AnUnwritablePathWarnsOncePerRecorder) {
  testing::TempDir dir;
  // A regular file where the parent folder should be makes every open fail, whatever the user's
  // permissions are.
  std::ofstream(dir / "plain") << "a regular file";
  testing::LogCapture log;
  StatsRecorder r(dir / "plain" / "stats.jsonl");
  const StatsEvent one[] = {Death{0}};
  record_stats_event(r, one, 1);
  // The second failure must stay silent: failure_reported is kept in the recorder, so a write that
  // fails on every event does not flood the log.
  record_stats_event(r, one, 2);
  ASSERT_EQ(log.lines.size(), 1u);
  // Only the beginning is compared, because the text after the path is the reason for the failure
  // and can differ between systems.
  EXPECT_EQ(log.lines[0].rfind("warn velk::stats: stats: " + (dir / "plain" / "stats.jsonl").string() + ": ", 0), 0u)
      << log.lines[0];
  EXPECT_TRUE(r.failure_reported);
}

TEST(StatsRecorder, ObservationReadsTheWorldUnderItsOwnersNames) {
  // No game manager, player or spell is set up, so those parts must come out absent while the
  // globals are still copied.
  core::WorldState w;
  w.globals.current_scene = core::SCENE_PLAY;
  w.globals.flags = core::FLAG_STAGE_PRACTICE;
  w.globals.config_dirty = true;
  w.globals.shot_type = 5;
  w.globals.difficulty = 2;
  w.globals.stage_index = 4;
  w.globals.continue_menu = true;
  Obs o = observe_stats(w);
  EXPECT_FALSE(o.game_manager);
  EXPECT_FALSE(o.player);
  EXPECT_FALSE(o.spell);
  EXPECT_EQ(o.scene, core::SCENE_PLAY);
  EXPECT_EQ(o.flags, core::FLAG_STAGE_PRACTICE);
  EXPECT_TRUE(o.config_dirty);
  EXPECT_EQ(o.shot_type, 5);
  EXPECT_EQ(o.difficulty, 2);
  EXPECT_EQ(o.stage_index, 4u);
  EXPECT_TRUE(o.continue_menu);
}

}  // namespace
}  // namespace velk
