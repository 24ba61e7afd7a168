// The front-end screens end to end: a World loaded from the synthetic game
// folder, driven through the host by scripted input from the title to the
// difficulty screen, the option screen, the replay page, the music room and
// the result screen's statistics page. The draw-log dumps of the title, the
// difficulty screen, the option screen and the statistics page are written
// into the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "velk/core/front_end/front_end.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/content_loader.hpp"
#include "velk/core/session/score.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"

#include "loaded_world.hpp"

namespace velk::core {
namespace {

constexpr std::uint16_t SHOT = 0x1;
constexpr std::uint16_t BOMB = 0x2;
constexpr std::uint16_t UP = 0x10;
constexpr std::uint16_t DOWN = 0x20;

std::filesystem::path build_folder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

struct Game {
  std::unique_ptr<World> world;
  testing::FakeHost* host = nullptr;

  Game() {
    LoadedWorld loaded = load_world({});
    world = std::move(loaded.world);
    host = loaded.host;
    if (!world) return;
    world->draw_log.draw_log = output::DrawLogFrames{};
    world->draw_log.draw_log_mode = output::DRAW_LOG_ALL;
  }
  void frame() {
    ASSERT_EQ(world->update_frame(), FrameOutcome::Continue);
    world->draw_frame();
    world->end_frame();
  }
  void run(int frames, std::uint16_t bits = 0) {
    host->hold(bits, frames);
    for (int i = 0; i < frames; ++i) frame();
  }
  // One press and one frame without input.
  void press(std::uint16_t bits) {
    run(1, bits);
    run(1);
  }
  template <class P>
  bool until(P pred, int max) {
    for (int i = 0; i < max && !pred(); ++i) run(1);
    return pred();
  }
  MainMenu* menu() {
    auto* m = std::get_if<Box<MainMenu>>(&world->state.front_end);
    return m != nullptr && *m ? m->get() : nullptr;
  }
  // Writes the last drawn frame's dump into the build folder.
  void keep_dump(const std::string& name) {
    const auto& frames = std::get<output::DrawLogFrames>(world->draw_log.draw_log).frames;
    ASSERT_FALSE(frames.empty());
    std::ofstream(build_folder() / name, std::ios::binary) << frames.back();
    EXPECT_EQ(frames.back().rfind("F ", 0), 0u) << name;
  }
};

TEST(FrontEndEndToEnd, TitleDifficultyOptionsReplaysMusicRoomAndStatistics) {
  Game g;
  ASSERT_TRUE(g.world);
  auto& globals = g.world->state.globals;
  ASSERT_TRUE(g.until([&] { return g.menu() != nullptr && g.menu()->mode_frames >= 20; }, 200));
  g.keep_dump("front_end_title.dump");

  g.press(SHOT);
  ASSERT_EQ(g.menu()->mode, MENU_DIFFICULTY);
  g.run(10);
  g.keep_dump("front_end_difficulty.dump");
  g.press(BOMB);
  ASSERT_TRUE(g.until([&] { return g.menu()->mode == MENU_TITLE && g.menu()->mode_frames >= 20; }, 60));

  g.press(UP);
  g.press(UP);
  ASSERT_EQ(g.menu()->cursor, 7);
  g.press(SHOT);
  ASSERT_TRUE(g.until([&] { return g.menu()->mode == MENU_OPTIONS; }, 40));
  g.run(10);
  g.keep_dump("front_end_options.dump");
  g.press(BOMB);
  EXPECT_EQ(g.menu()->cursor, 9);
  g.press(BOMB);
  ASSERT_EQ(g.menu()->mode, MENU_TITLE);
  EXPECT_EQ(g.menu()->cursor, 7);
  g.run(20);

  for (int i = 0; i < 3; ++i) g.press(UP);
  ASSERT_EQ(g.menu()->cursor, 4);
  g.press(SHOT);
  ASSERT_EQ(g.menu()->mode, MENU_REPLAY);
  g.run(12);
  EXPECT_TRUE(g.menu()->replays.empty());
  g.press(BOMB);
  ASSERT_TRUE(g.until([&] { return g.menu()->mode == MENU_TITLE && g.menu()->mode_frames >= 20; }, 60));
  EXPECT_EQ(g.menu()->cursor, 4);

  g.press(DOWN);
  g.press(DOWN);
  g.press(SHOT);
  auto room = [&]() -> MusicRoom* {
    auto* r = std::get_if<Box<MusicRoom>>(&g.world->state.front_end);
    return r != nullptr && *r ? r->get() : nullptr;
  };
  ASSERT_TRUE(g.until([&] { return room() != nullptr && room()->active != 0; }, 60));
  g.press(DOWN);
  EXPECT_EQ(room()->cursor, 1);
  g.press(BOMB);
  ASSERT_TRUE(g.until([&] { return g.menu() != nullptr && g.menu()->mode_frames >= 20; }, 120));
  EXPECT_EQ(g.menu()->cursor, 6);
  EXPECT_EQ(globals.current_scene, SCENE_TITLE);

  g.press(UP);
  g.press(SHOT);
  auto result = [&]() -> ResultScreen* {
    auto* r = std::get_if<Box<ResultScreen>>(&g.world->state.front_end);
    return r != nullptr && *r ? r->get() : nullptr;
  };
  ASSERT_TRUE(g.until([&] { return result() != nullptr && result()->state == static_cast<std::int32_t>(ResultState::TopMenu) && result()->menu_ready == 1; }, 120));
  g.press(DOWN);
  g.press(DOWN);
  g.press(SHOT);
  ASSERT_TRUE(g.until([&] { return result()->state == static_cast<std::int32_t>(ResultState::Stats); }, 80));
  g.run(5);
  g.keep_dump("front_end_statistics.dump");
}

// From the title through the difficulty and shot-type screens into a game:
// a bomb and some unfocused play, then the run ends (as a game over without a
// continue does) and the result screen's new high-score record keeps the
// run's counts.
TEST(FrontEndEndToEnd, APlayedRunsCountsReachTheHighScoreRecord) {
  Game g;
  ASSERT_TRUE(g.world);
  auto& s = g.world->state;
  auto& globals = s.globals;
  ASSERT_TRUE(g.until([&] { return g.menu() != nullptr && g.menu()->mode_frames >= 20; }, 200));
  g.press(SHOT);
  ASSERT_EQ(g.menu()->mode, MENU_DIFFICULTY);
  ASSERT_TRUE(g.until([&] { return g.menu()->mode_frames >= 10; }, 40));
  g.press(SHOT);
  ASSERT_TRUE(g.until([&] { return g.menu()->mode == MENU_SHOT && g.menu()->mode_frames >= 10; }, 60));
  g.keep_dump("front_end_shot.dump");
  g.press(SHOT);
  ASSERT_TRUE(g.until([&] { return s.game_manager && s.player && !globals.stage_hold; }, 200));
  g.run(60);
  // A game started from the menu plays with the run's lives and bombs.
  EXPECT_GE(s.player->run.lives, 1.0f);
  const float bombs_at_start = s.player->run.bombs;
  ASSERT_GE(bombs_at_start, 1.0f);
  g.run(4, BOMB);
  g.run(40);
  ASSERT_TRUE(s.player);
  Player& p = *s.player;
  EXPECT_EQ(p.bombs_count, 1);
  EXPECT_EQ(p.run.bombs, bombs_at_start - 1.0f);
  ASSERT_GT(p.frames_counted, 0);
  p.miss_count = 2;            // two hits taken
  p.run.score = 50'000'000;    // enough for the ten best
  const std::int32_t counted = p.frames_counted;
  const std::int32_t unfocused = p.frames_unfocused;
  globals.next_scene = SCENE_GAME_RESULT;
  auto result = [&]() -> ResultScreen* {
    auto* r = std::get_if<Box<ResultScreen>>(&s.front_end);
    return r != nullptr && *r ? r->get() : nullptr;
  };
  ASSERT_TRUE(g.until([&] { return result() != nullptr && result()->state == static_cast<std::int32_t>(ResultState::NameEntry) && result()->timer > 1; }, 60));
  EXPECT_EQ(globals.run_state.run_counters[RUN_COUNTER_BOMBS], 1u);
  EXPECT_EQ(globals.run_state.run_counters[RUN_COUNTER_COUNTED_FRAMES], static_cast<std::uint32_t>(counted));
  const auto i = first_flagged_entry(globals.score.high_scores);
  ASSERT_TRUE(i);
  const HighScoreRecord& r = globals.score.high_scores[*i];
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(r[at]) | std::uint32_t(r[at + 1]) << 8 | std::uint32_t(r[at + 2]) << 16 | std::uint32_t(r[at + 3]) << 24;
  };
  EXPECT_EQ(u32(112), 2u);
  EXPECT_EQ(u32(116), 1u);
  EXPECT_EQ(u32(120), 0u);
  EXPECT_EQ(u32(132), static_cast<std::uint32_t>(std::int64_t{unfocused} * 10000 / counted));
  EXPECT_GT(u32(100), 100u);
}

}  // namespace
}  // namespace velk::core
