/*
 * Starts a World from an in-memory archive and a fake host, then steps it and checks which scene
 * it has reached. Both tests get their World from load, assert that it exists, and only then pass
 * it to frame.
 */
#include <gtest/gtest.h>

#include "velk/core/content_loader.hpp"
#include "velk/core/gamemgr.hpp"
#include "velk/core/stage.hpp"
#include "velk/core/supervisor.hpp"
#include "velk/core/world.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"

namespace velk::core {
namespace {

struct Session {
  std::unique_ptr<World> world;
  // Not owned: load moves the owning pointer into the loader's arguments.
  testing::FakeHost* host = nullptr;
};

Session load(CoreOptions options) {
  auto storage = std::make_shared<testing::MemoryStorage>();
  storage->files["velk.dat"] = testing::game_data_archive();
  auto host = std::make_unique<testing::FakeHost>();
  Session s;
  // Taken before the move below, which leaves the local pointer null.
  s.host = host.get();
  GameContentLoader loader = load_game_content(ContentLoadArgs{
      .options = std::move(options),
      .draw_log = {},
      .frame_sink = std::make_unique<testing::CaptureSink>(),
      .audio_sink = std::make_unique<testing::RecordingAudioSink>(),
      .host = std::move(host),
      .overrides = nullptr,
      .storage = storage,
      .use_saves = true,
  });
  // Bounded, so a loader that never finishes fails the test instead of hanging it.
  for (int i = 0; i < 50; ++i) {
    if (auto r = loader.poll()) {
      // ADD_FAILURE does not return, so the caller gets a null world and must check it.
      if (!*r) ADD_FAILURE() << r->error().chain();
      else s.world = std::move(**r);
      return s;
    }
  }
  ADD_FAILURE() << "loader did not finish";
  return s;
}

FrameOutcome frame(World& w) {
  const FrameOutcome o = w.update_frame();
  w.draw_frame();
  w.end_frame();
  return o;
}

TEST(Session, DirectStartPlaysTheFirstStage) {
  CoreOptions o;
  o.stage = 0;
  o.seed = 7;
  Session s = load(o);
  ASSERT_TRUE(s.world);
  World& w = *s.world;
  for (int i = 0; i < 120; ++i) ASSERT_EQ(frame(w), FrameOutcome::Continue) << i;
  EXPECT_EQ(w.state.globals.current_scene, SCENE_PLAY);
  // Fatal, since the stage is dereferenced below.
  ASSERT_TRUE(w.state.game_manager && w.state.stage && w.state.player);
  EXPECT_FALSE(w.state.globals.stage_hold);
  EXPECT_GT(w.state.globals.game_frame, 60u);
  EXPECT_FALSE(w.state.stage->draw_records[0].empty());
}

TEST(Session, LogoThenTitle) {
  Session s = load({});
  ASSERT_TRUE(s.world);
  World& w = *s.world;
  // Still booting after 13 frames and at the title after 15, so the switch must land on frame 14
  // or 15.
  for (int i = 0; i < 13; ++i) frame(w);
  EXPECT_EQ(w.state.globals.current_scene, SCENE_BOOT);
  for (int i = 0; i < 2; ++i) frame(w);
  EXPECT_EQ(w.state.globals.current_scene, SCENE_TITLE);
}

}  // namespace
}  // namespace velk::core
