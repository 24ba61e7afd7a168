// The recorder over a real World from the synthetic game data: through the
// title into a story game, a miss, and back to the title.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/game_session.hpp"
#include "records/stats.hpp"
#include "settings/settings.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/content_loader.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/test_world.hpp"

namespace velk {
namespace {

// The recorder sees a run only through the world's state after each update. The test therefore
// plays scripted input through real scene changes and then judges the file alone.
TEST(StatsWorld, AStoryGameFromTheTitleWithADeathGivesStartDeathAndEnd) {
  using namespace core;
  auto storage = std::make_shared<testing::MemoryStorage>();
  storage->files["velk.dat"] = testing::game_data_archive();
  auto host = std::make_unique<testing::FakeHost>();
  // Keeps a plain pointer because ownership of the host moves into the loader below, while the
  // input is scripted only once the world exists.
  testing::FakeHost* input = host.get();
  GameContentLoader loader = load_game_content(ContentLoadArgs{
      .options = {},
      .draw_log = {},
      .frame_sink = std::make_unique<testing::CaptureSink>(),
      .audio_sink = std::make_unique<testing::RecordingAudioSink>(),
      .host = std::move(host),
      .overrides = nullptr,
      .storage = storage,
      .use_saves = true,
  });
  std::unique_ptr<World> world;
  // Loading takes several polls, and an empty poll means it is not done. The limit of 50 turns a
  // load that never finishes into a failed assertion instead of a hang.
  for (int i = 0; i < 50 && !world; ++i)
    if (auto r = loader.poll()) {
      ASSERT_TRUE(*r) << r->error().chain();
      world = std::move(**r);
    }
  ASSERT_TRUE(world);
  World& w = *world;
  // The main menu's stand-in: a shot press starts a story run on stage 1; a
  // bomb press in the game goes back to the title.
  w.task_code[TaskKind::FrontEnd].calc = [](World& wd, TaskKey, std::uint8_t) {
    auto& g = wd.state.globals;
    // True only when the bit is set now and was clear in the previous input, so holding the button
    // does not ask for the game again.
    const bool shot = (wd.state.input & 0x1) != 0 && (wd.state.input_prev & 0x1) == 0;
    if (shot && g.current_scene == SCENE_TITLE) {
      g.stage_index = 0;
      g.difficulty = 1;
      g.shot_type = 0;
      g.flags = 0;
      g.new_run = true;
      g.next_scene = SCENE_PLAY;
    }
    return TaskStatus::Next;
  };
  testing::TempDir dir;
  StatsRecorder recorder(dir / "stats.jsonl");
  // The idle stretch comes first so that the recorder sees the title before the game; a run that
  // it meets already in progress would not be recorded.
  input->hold(0, 40);
  input->hold(0x1, 1);
  input->hold(0, 200);
  bool missed = false;
  for (int i = 0; i < 240; ++i) {
    // The observation must follow the update, so that it sees the scene and counters this frame
    // produced.
    ASSERT_EQ(w.update_frame(), FrameOutcome::Continue);
    // The player is hit once the run is under way.
    if (!missed && w.state.player && w.state.globals.game_frame > 60) {
      // Raised between the update and the observation, so this same frame reports it. The wait of
      // 60 game frames lets the recorder take its first snapshot of the counters; a miss already
      // in that snapshot would not count as a death.
      w.state.player->miss_count += 1;
      missed = true;
    }
    observe_stats_frame(recorder, w);
    w.draw_frame();
    w.end_frame();
  }
  ASSERT_TRUE(missed);
  ASSERT_EQ(w.state.globals.current_scene, SCENE_PLAY);
  // Back to the title.
  w.state.globals.next_scene = SCENE_TITLE;
  // The scene change is only requested above and takes effect in an update. Since the loop tests
  // the scene after observing, the title frame itself reaches the recorder and ends the run.
  for (int i = 0; i < 30 && w.state.globals.current_scene != SCENE_TITLE; ++i) {
    ASSERT_EQ(w.update_frame(), FrameOutcome::Continue);
    observe_stats_frame(recorder, w);
    w.draw_frame();
    w.end_frame();
  }
  ASSERT_EQ(w.state.globals.current_scene, SCENE_TITLE);
  finish_stats_run(recorder);  // no run is open any more: nothing is added
  std::ifstream in(dir / "stats.jsonl");
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  StatsLines lines{all};
  std::vector<std::string> kinds;
  while (auto e = parse_stats_event(lines)) kinds.emplace_back(stats_event_name(e->event));
  // A lower bound, because the game may add events of its own between the start and the end.
  ASSERT_GE(kinds.size(), 3u) << all;
  EXPECT_EQ(kinds.front(), "start") << all;
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "death"), 1) << all;
  EXPECT_EQ(kinds.back(), "end") << all;
  EXPECT_NE(all.find(R"("mode":"story")"), std::string::npos) << all;
  EXPECT_NE(all.find(R"("reason":"menu")"), std::string::npos) << all;
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "end"), 1) << all;
}

}  // namespace
}  // namespace velk


namespace velk {
namespace {

TEST(StatsWorld, TheSessionMakesTheRecorderAndClosesAnOpenRunWhenItDrops) {
  testing::TempDir dir;
  Settings s = Settings::built_in();
  // Cleared so that the settings depend on the temporary folder and not on a configuration folder
  // of the machine.
  s.paths.config_dir.reset();
  s.save_dir = dir.path().string();
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    bool made;
  };
  // Each change is applied to a fresh copy of the settings, so one case cannot affect the next.
  // The last case clears both the save folder and the save root before it expects no recorder.
  const Case cases[] = {
      {"stats on, a save folder", [](Settings&) {}, true},
      {"stats off", [](Settings& x) { x.stats = false; }, false},
      {"a tool run", [](Settings& x) { x.tool_run = true; }, false},
      {"no save folder", [](Settings& x) { x.save_dir.reset(); x.paths.save_root.reset(); }, false},
  };
  for (const Case& c : cases) {
    Settings t = s;
    c.change(t);
    EXPECT_EQ(make_stats_recorder(t) != nullptr, c.made) << c.name;
  }

  auto tw = testing::make_test_world();
  auto session = std::make_unique<GameSession>(std::move(tw.world), s, PaceClock::now());
  // The session takes ownership here, which ties the closing of the run to the session's lifetime.
  session->stats = make_stats_recorder(s);
  ASSERT_TRUE(session->stats);
  EXPECT_EQ(session->stats->file, dir / "stats.jsonl");
  StatsObservation title;
  title.scene = core::SCENE_TITLE;
  StatsObservation game;
  game.scene = core::SCENE_PLAY;
  game.game_manager = true;
  game.config_dirty = true;
  // No player is set: a run and its card are recorded even before there are counters to compare.
  game.spell = StatsObservation::SpellCardState{false, 9, {'X'}};
  // step() only returns events; passing them on to record_stats_event() is what puts them in the
  // file. The title has to be stepped before the game for the run to start.
  record_stats_event(*session->stats, session->stats->step(title));
  record_stats_event(*session->stats, session->stats->step(game));
  // Dropping the session must write the card's end and the run's end, in that order. The file is
  // read only afterwards.
  session.reset();  // the window closed during the card
  std::ifstream in(dir / "stats.jsonl");
  std::vector<std::string> kinds;
  std::string line;
  while (std::getline(in, line))
    if (auto e = parse_stats_line(line)) kinds.emplace_back(stats_event_name(e->event));
  EXPECT_EQ(kinds, (std::vector<std::string>{"start", "spell", "spell_end", "end"}));
}

}  // namespace
}  // namespace velk
