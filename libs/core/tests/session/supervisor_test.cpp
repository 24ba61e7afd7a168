/*
 * Drives the supervisor, the task that reads the input, switches scenes and starts a session,
 * through whole worlds built on test game data. A session begins with Supervisor::start, which
 * picks the first scene from the options; each calc() or update_frame() after that reads one input
 * word and carries out a pending change of scene. Tests steer it by writing `next_scene` and the
 * flags in the globals, then look at the returned status, the scene reached and the warnings
 * logged. Failed switches are followed through the reset to the title, up to the point where the
 * session ends.
 */
#include <gtest/gtest.h>

#include "velk/base/log.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/replay_writer.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {
namespace {

using Words = std::vector<std::uint16_t>;

// Words are separated by blanks or commas, `count:word` repeats a word, and # starts a comment. A
// count of 0 adds nothing, so "0:7 +1" starts with 1. One bad token refuses the whole script.
TEST(InputScript, ParsesOrIsAbsent) {
  struct Case {
    const char* text;
    // No value means the text was refused; an empty list is a valid script that presses nothing.
    std::optional<Words> words;
  };
  const std::vector<Case> cases = {
      {"3:0x10 # three downs", Words{16, 16, 16}},
      {"1\r\n2,3\t4  5", Words{1, 2, 3, 4, 5}},
      {"0:7 +1 0x+1F 0XaB", Words{1, 31, 0xAB}},
      {"+2:65535", Words{65535, 65535}},
      {"# only a comment\n\n", Words{}},
      {"5:", std::nullopt},
      {":5", std::nullopt},
      {"-1", std::nullopt},
      {"0x", std::nullopt},
      {"65536", std::nullopt},
      {"1 2 x", std::nullopt},
      {"-2:1", std::nullopt},
      {"99999999999999999999:1", std::nullopt},  // a count past 64 bits
      {"4294967296:1", std::nullopt},             // a script no run could use
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_input_script(c.text), c.words);
  }
}

// A world on the shared game archive, with its warnings collected in `logs`. The log hook holds
// `this` and is global: the fixture must not be moved, and while two fixtures live the later one
// gets the messages.
struct SupervisorFixture {
  testing::TestWorld t;
  std::vector<std::string> logs;

  explicit SupervisorFixture(CoreOptions options = {}) {
    testing::TestWorldSetup setup;
    setup.archive = testing::shared_game_data_archive();
    setup.options = std::move(options);
    t = testing::make_test_world(std::move(setup));
    // Set after the world is built, so messages from building it are not collected. Lower levels
    // are the more severe ones, so the test below keeps warnings and worse.
    base::log::set_record_hook([this](base::log::Level level, std::string_view, std::string_view m) {
      if (level <= base::log::Level::Warn) logs.emplace_back(m);
    });
  }
  // Without this the hook would go on writing into a fixture that is gone.
  ~SupervisorFixture() { base::log::set_record_hook({}); }
  World& w() { return *t; }
  TaskStatus calc() { return Supervisor::calc(w()); }
};

TEST(SupervisorInput, HeldInputRepeatsOnThe33rdFrameThenEvery8th) {
  SupervisorFixture f;
  ASSERT_TRUE(Supervisor::start(f.w()));
  // Past the logo: entering the title clears the input words.
  while (f.w().state.globals.current_scene != SCENE_TITLE) f.calc();
  // 80 held frames make one change and 79 unchanged frames, so the last repeat seen is 73; the
  // next would be 81.
  f.t.host->hold(0x10, 80);
  std::vector<int> unchanged_frames;
  for (int frame = 1; frame <= 80; ++frame) {
    f.calc();
    if (f.w().state.input_repeat) unchanged_frames.push_back(frame - 1);  // the first frame is the change
  }
  EXPECT_EQ(unchanged_frames, (std::vector<int>{33, 41, 49, 57, 65, 73}));
}

TEST(SupervisorInput, ScriptWordsThenZerosAndLagFramesAccumulate) {
  CoreOptions o;
  // Three words in all: 0x1 for two frames, then 0x8 for one.
  o.input = "2:0x1 0x8";
  SupervisorFixture f(o);
  ASSERT_TRUE(Supervisor::start(f.w()));
  WorldState& s = f.w().state;
  f.calc();
  f.calc();
  EXPECT_EQ(s.input, 0x1);
  // The first frame is the change, so only the second counts as held.
  EXPECT_EQ(s.input_hold_frames, 1u);
  s.globals.skip_frame = true;  // a lag frame: the word is or-ed in, nothing else moves
  f.calc();
  // The lag frame still takes a word from the script: 0x1 | 0x8 = 0x9. The previous input and the
  // hold count stay as they were.
  EXPECT_EQ(s.input, 0x9);
  EXPECT_EQ(s.input_prev, 0x1);
  EXPECT_EQ(s.input_hold_frames, 1u);
  s.globals.skip_frame = false;
  f.calc();  // past the script's end
  EXPECT_EQ(s.input, 0);
  // All four calls are counted, the lag frame among them.
  EXPECT_EQ(s.supervisor->frame_count, 4u);

  CoreOptions bad;
  bad.input = "1 -2";
  SupervisorFixture g(bad);
  // A script that does not parse does not stop the start; it is dropped with one warning and the
  // session runs without it.
  ASSERT_TRUE(Supervisor::start(g.w()));
  EXPECT_FALSE(g.w().state.supervisor->input_script);
  EXPECT_EQ(g.logs, std::vector<std::string>{"input script ignored: it does not parse"});
}

TEST(SupervisorScenes, UnhandledAndFailedSwitches) {
  SupervisorFixture f;
  ASSERT_TRUE(Supervisor::start(f.w()));
  auto& g = f.w().state.globals;
  for (int i = 0; i < 15 && g.current_scene != SCENE_TITLE; ++i) f.calc();
  ASSERT_EQ(g.current_scene, SCENE_TITLE);
  for (std::int32_t next : {4, SCENE_RETRY, SCENE_NEXT_STAGE}) {
    SCOPED_TRACE(next);
    // The round before left the unhandled scene as the current one, so the title is put back to
    // make each switch start from it.
    g.current_scene = SCENE_TITLE;
    g.next_scene = next;
    f.logs.clear();
    EXPECT_EQ(f.calc(), TaskStatus::Next);
    EXPECT_EQ(f.logs, std::vector<std::string>{fmt::format("unhandled scene switch 1 -> {}", next)});
    // Since the switch counts as done, the same warning does not come back every frame.
    EXPECT_EQ(g.current_scene, next);  // counted as done
  }
  // A switch whose step fails: the title menu's sprites are missing.
  const std::vector<testing::ArchiveMember> members = {{"velk_0100d.ver", {'1'}}};
  // The content is replaced by an archive that holds only a version file, so the title's first
  // sprite file cannot be found.
  f.w().content.emplace(formats::GameContent{
      formats::ContentSource(*formats::Archive::open(testing::write_archive(members))), {}, nullptr});
  g.current_scene = 5;
  g.next_scene = SCENE_TITLE;
  f.logs.clear();
  EXPECT_EQ(f.calc(), TaskStatus::ResetToTitle);
  // Unlike an unhandled switch, a failed one leaves the current scene as it was, so it still
  // counts as undone.
  EXPECT_EQ(g.current_scene, 5);
  ASSERT_EQ(f.logs.size(), 1u);
  EXPECT_EQ(f.logs[0], "scene switch failed: title01.anm not in archive");
  g.next_scene = SCENE_QUIT;
  EXPECT_EQ(f.calc(), TaskStatus::Quit);
}

// Runs logic frames as a session does, resetting to the title when asked,
// until the reset fails or `frames` have run; the reset's error, if any.
std::optional<std::string> run_with_resets(World& w, int frames, int* resets = nullptr) {
  for (int i = 0; i < frames; ++i) {
    // Any outcome other than a request to reset just goes on to the next frame.
    if (w.update_frame() != FrameOutcome::ResetToTitle) continue;
    if (auto r = w.reset_to_title(); !r) return r.error().display();
    // Only resets that worked are counted; a failed one has already returned its error.
    if (resets) ++*resets;
  }
  return std::nullopt;
}

// The game data without the members a predicate names.
testing::TestWorldSetup data_without(bool (*left_out)(std::string_view), CoreOptions options = {}) {
  testing::TestWorldSetup setup;
  for (const auto& f : testing::game_data_files()) {
    // Files are left out by name and the rest are copied, so a test can take away one file or, by
    // its ending, a whole group.
    if (!left_out(f.name)) setup.files.push_back({f.name, f.bytes});
  }
  setup.options = std::move(options);
  return setup;
}

TEST(SupervisorScenes, AFailureThatRecursWithoutPlayEndsTheSession) {
  CoreOptions stage;
  // With a stage given, the session goes straight into play, so the missing stage file is met
  // without the title being played first.
  stage.stage = 2;
  const struct {
    const char* rule;
    testing::TestWorldSetup setup;
    const char* names;  // what the session's failure names
  } cases[] = {
      {"a damaged title", data_without([](std::string_view n) { return n == "title01.anm"; }), "title01.anm"},
      {"a missing stage", data_without([](std::string_view n) { return n.ends_with(".std"); }, stage), ".std"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    testing::TestWorld t = testing::make_test_world(c.setup);
    // An old score file and a changed configuration are both in place, so a save made on the way
    // out would show up in the final comparison.
    t.host->saves["score.dat"] = {1};
    t->state.globals.config_dirty = true;
    ASSERT_TRUE(Supervisor::start(*t));
    int resets = 0;
    // 200 frames are only an upper limit; the reset is expected to fail long before.
    const auto failure = run_with_resets(*t, 200, &resets);
    ASSERT_TRUE(failure);
    EXPECT_EQ(resets, 1);  // the first failure is answered by a reset, the second ends it
    EXPECT_TRUE(failure->starts_with("the game cannot go on: ")) << *failure;
    EXPECT_NE(failure->find(c.names), std::string::npos) << *failure;
    EXPECT_NE(failure->find("(in velk.dat)"), std::string::npos) << *failure;
    // Nothing was saved while it failed.
    EXPECT_EQ(t.host->saves, (std::map<std::string, testing::Bytes>{{"score.dat", {1}}}));
  }
}

// The counterpart of the test above: the same kind of failure comes three times, but with the
// title played in between, and no reset may end the session.
TEST(SupervisorScenes, AFailureAfterPlayIsMendedByTheTitle) {
  testing::TestWorld t = testing::make_test_world(data_without([](std::string_view n) { return n.ends_with(".std"); }));
  ASSERT_TRUE(Supervisor::start(*t));
  auto& g = t->state.globals;
  for (int i = 0; i < 40 && g.current_scene != SCENE_TITLE; ++i) ASSERT_EQ(t->update_frame(), FrameOutcome::Continue);
  ASSERT_EQ(g.current_scene, SCENE_TITLE);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // These frames separate one failure from the next. Without them the second round would look
    // like a failure that recurs at once.
    for (int i = 0; i < 5; ++i) t->update_frame();  // the title is played
    g.next_scene = SCENE_PLAY;
    ASSERT_EQ(t->update_frame(), FrameOutcome::ResetToTitle);
    ASSERT_TRUE(t->reset_to_title());
    // Gives the reset world 40 frames to come back to the title, none of which may fail.
    EXPECT_FALSE(run_with_resets(*t, 40));
    EXPECT_EQ(g.current_scene, SCENE_TITLE);
  }
}

TEST(SupervisorScenes, FirstSceneChoice) {
  struct Case {
    const char* name;
    CoreOptions options;
    std::int32_t next;
  };
  CoreOptions stage;
  stage.stage = 8;
  CoreOptions ending;
  ending.ending = "0a";
  // The choice is visible in `next_scene` right after the start, before any frame has run.
  for (const Case& c : {Case{"title", {}, SCENE_TITLE}, Case{"stage", stage, SCENE_PLAY}, Case{"ending", ending, SCENE_ENDING}}) {
    SCOPED_TRACE(c.name);
    SupervisorFixture f(c.options);
    ASSERT_TRUE(Supervisor::start(f.w()));
    EXPECT_EQ(f.w().state.globals.next_scene, c.next);
    EXPECT_TRUE(f.w().state.ascii);
    EXPECT_TRUE(f.w().state.supervisor->texture);  // the logo
    EXPECT_EQ(f.w().state.supervisor->loading_vms.size(), 3u);
  }
  SupervisorFixture extra(stage);
  ASSERT_TRUE(Supervisor::start(extra.w()));
  EXPECT_EQ(extra.w().state.globals.difficulty, 4);  // the Extra stage without a rank

  // A replay file that cannot be found makes the start itself fail, in contrast to a bad input
  // script.
  CoreOptions missing;
  missing.replay = "missing.rpy";
  SupervisorFixture m(missing);
  EXPECT_FALSE(Supervisor::start(m.w()));
}

TEST(SupervisorScenes, ReplaysStartThePlayOrFailWithoutAStage) {
  CoreOptions o;
  o.replay = "run.rpy";
  {
    SupervisorFixture f(o);
    // The start reads the replay, so the file has to be in the host before it.
    f.t.host->files["run.rpy"] = testing::sample_replay_file();
    ASSERT_TRUE(Supervisor::start(f.w()));
    EXPECT_EQ(f.w().state.globals.next_scene, SCENE_PLAY);
    EXPECT_NE(f.w().state.globals.flags & FLAG_REPLAY, 0u);
  }
  formats::Replay none = testing::sample_replay();
  // The file still encodes and decodes; it just has no stage to play, and the start must say so.
  for (auto& stage : none.stages) stage.reset();
  SupervisorFixture f(o);
  f.t.host->files["run.rpy"] = formats::encode_replay_file(none, formats::ReplayDraws{});
  auto started = Supervisor::start(f.w());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().display(), "replay has no stage");
}

TEST(SupervisorScenes, DemoReplayNumbers) {
  // The text after "demo" names the data file; only a decimal 0..255 makes a demo.
  const std::pair<const char*, std::optional<std::uint8_t>> cases[] = {
      {"2", 2}, {"0", 0}, {"255", 255}, {"007", 7}, {"256", std::nullopt}, {"300", std::nullopt},
      {"99999999999", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt}, {"+3", std::nullopt}, {"2x", std::nullopt}};
  // Leading zeros are accepted, so "007" is 7. Signs are refused, even the plus that input scripts
  // allow.
  for (const auto& [rest, number] : cases) EXPECT_EQ(demo_replay_number(rest), number) << rest;

  // Both names find their file and start, but "demo300" is out of range and so plays as an
  // ordinary replay without the demo flag.
  for (const auto& [rest, number] : {std::pair<std::string, std::optional<std::uint8_t>>{"3", 3}, {"300", std::nullopt}}) {
    CoreOptions o;
    o.replay = "demo" + rest;
    testing::TestWorldSetup setup;
    for (const auto& f : testing::game_data_files()) setup.files.push_back({f.name, f.bytes});
    setup.files.push_back({"demorpy" + rest + ".rpy", testing::sample_replay_file()});
    setup.options = o;
    testing::TestWorld t = testing::make_test_world(std::move(setup));
    ASSERT_TRUE(Supervisor::start(*t)) << rest;
    const auto& g = t->state.globals;
    EXPECT_EQ((g.flags & FLAG_DEMO) != 0, number.has_value()) << rest;
    if (number) {
      EXPECT_EQ(g.demo_index, *number);
    }
  }
}

// Drawing also advances the hold level by one, so the prompt moves on with each draw. Level 1
// shows nothing and stays; 3 shows nothing but becomes 4, where the prompt begins at full alpha.
TEST(SupervisorDraw, PromptCyclesItsAlpha) {
  SupervisorFixture f;
  ASSERT_TRUE(Supervisor::start(f.w()));
  auto& g = f.w().state.globals;
  struct Case {
    std::int32_t level;
    std::optional<std::uint8_t> alpha;  // none: no prompt
    std::int32_t after;
  };
  // The alpha falls from 255 at level 4 to 127 at level 34 and is back at 255 at level 64. That
  // level counts as 4 again, so the next is 5 and the cycle is 60 draws long.
  for (const Case c : {Case{1, std::nullopt, 1}, Case{3, std::nullopt, 4}, Case{4, 255, 5}, Case{34, 127, 35},
                       Case{64, 255, 5}}) {
    SCOPED_TRACE(c.level);
    g.stage_hold_level = c.level;
    f.w().state.text_list.clear();
    Supervisor::draw(f.w(), 0);
    const auto& lines = f.w().state.supervisor->layer_text;
    EXPECT_EQ(g.stage_hold_level, c.after);
    if (!c.alpha) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].colour >> 24, *c.alpha);
    EXPECT_EQ(std::string(lines[0].text.begin(), lines[0].text.end()), "Press Shot Button");
  }
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

TEST(SupervisorDraw, ReplayFrameRateTextEvery30Frames) {
  SupervisorFixture f;
  ASSERT_TRUE(Supervisor::start(f.w()));
  auto& g = f.w().state.globals;
  // Current and next scene are set alike, so no switch is pending and the frames count as play.
  g.current_scene = g.next_scene = SCENE_PLAY;
  g.flags = FLAG_RUNNING | FLAG_REPLAY;
  g.replay_fps = 7;
  f.calc();
  f.calc();
  EXPECT_EQ(f.w().state.supervisor->fps_text, "");
  f.calc();  // the third frame: the old count is 2
  // The rate is padded to two places, so 7 is shown with a blank before it.
  EXPECT_EQ(f.w().state.supervisor->fps_text, " 7");
  // The text is kept up to date in calc() but drawn only while this flag is set.
  g.replay_fps_flag = true;
  f.w().state.text_list.clear();
  Supervisor::draw(f.w(), 16);
  ASSERT_EQ(f.w().state.text_list.size(), 1u);
  EXPECT_EQ(f.w().state.text_list[0].colour, 0xff4040ffu);
  EXPECT_EQ(f.w().state.text_list[0].x, 384.0f);
  g.stage_hold = true;
  // While the stage is held the frame count goes back to 0, so held frames do not enter the
  // measured rate.
  f.calc();
  EXPECT_EQ(f.w().state.supervisor->fps_frames, 0u);
}

}  // namespace
}  // namespace velk::core
