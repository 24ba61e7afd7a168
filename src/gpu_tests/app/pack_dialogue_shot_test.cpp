// A translation pack changes the dialogue text drawn, and nothing else: the
// session start mounts the synthetic game's "en" pack for the renderer, the
// stage's opening conversation is opened, and the captured frame is compared
// with the same frame under the original text.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <variant>

#include "app/cli.hpp"
#include "app/start_session.hpp"
#include "headless_gfx.hpp"
#include "velk/base/log.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/render/gfx.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/game_folder_front_end.hpp"
#include "velk/testing/game_folder_translation.hpp"
#include "velk/testing/memory_storage.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;

// One logic frame drawn and handed to the renderer, as the App runs it.
void step(core::World& w) {
  EXPECT_EQ(w.update_frame(), core::FrameOutcome::Continue);
  w.draw_frame();
  w.end_frame();
  w.state.anm.queue_play_area_capture(w.draw_list);
}

// The frame `frames` logic frames after the opening conversation opened, for
// the game text language; empty when no renderer could be made.
render::RgbaImage dialogue_frame(const fs::path& game, const std::string& game_text, std::uint32_t frames) {
  auto args = build_command_line(Settings::defaults_with_sources(),
                                 {"--stage", "1", "--player", "arlen&veska", "--game-text", game_text, game.string()});
  EXPECT_TRUE(args) << (args ? "" : args.error().text);
  if (!args) return {};
  Settings s = *args;
  s.paths.config_dir.reset();
  auto gfx = testing::headless_gfx();
  if (!gfx) return {};
  auto storage = std::make_shared<testing::MemoryStorage>();
  storage->files["velk.dat"] = testing::game_data_archive();
  StartSessionTask task(
      s, std::move(gfx), storage, nullptr,
      [](const Settings&) {
        SessionHosts h;
        h.audio_sink = std::make_unique<testing::RecordingAudioSink>();
        h.host = std::make_unique<testing::FakeHost>();
        return h;
      },
      [](const std::string& error) { return StartFailed{error, nullptr}; });
  std::unique_ptr<GameSession> session;
  for (int i = 0; i < 20000 && !session; ++i) {
    if (auto event = task.poll()) {
      if (auto* failed = std::get_if<StartFailed>(&*event)) {
        ADD_FAILURE() << failed->message;
        return {};
      }
      session = std::move(std::get<SessionReady>(*event).session);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (!session) {
    ADD_FAILURE() << "the session did not start";
    return {};
  }
  core::World& w = *session->world;
  // The stage makes its dialogue box in its first frames.
  for (int f = 0; f < 600 && !w.state.dialogue_box; ++f) step(w);
  EXPECT_TRUE(w.state.dialogue_box);
  if (!w.state.dialogue_box) return {};
  // What the stage's timeline does when it opens a conversation.
  if (w.state.player) w.state.dialogue_box->clock_steps = w.state.player->clock_steps;
  w.state.dialogue_box->reset(0);
  for (std::uint32_t f = 1; f < frames; ++f) step(w);
  EXPECT_EQ(w.update_frame(), core::FrameOutcome::Continue);
  w.draw_frame();
  auto image = session->gfx().render_window_capture(w.draw_list, std::pair<std::uint32_t, std::uint32_t>{640, 480});
  EXPECT_TRUE(image) << (image ? "" : image.error().message);
  return image ? std::move(*image) : render::RgbaImage{};
}

TEST(PackDialogueShot, TheEnglishPackChangesOnlyTheDialogueText) {
  testing::TempDir tmp("velk-pack-shot");
  const fs::path game = tmp / "game";
  testing::write_game_folder(game);
  testing::write_translation_pack(game, "en", false);
  base::log::set_filter("off");
  const render::RgbaImage en = dialogue_frame(game, "en", 120);
  const render::RgbaImage ja = dialogue_frame(game, "ja", 120);
  base::log::set_filter("info");
  if (en.pixels.empty() && ja.pixels.empty() && !::testing::Test::HasFailure()) GTEST_SKIP() << "no EGL device";
  ASSERT_EQ(en.width, 640u);
  ASSERT_EQ(ja.width, 640u);
  ASSERT_EQ(en.pixels.size(), ja.pixels.size());
  // Every changed pixel lies in the first line's band.
  const float x0 = testing::DIALOGUE_LINE_X - testing::DIALOGUE_LINE_WIDTH / 2;
  const float x1 = testing::DIALOGUE_LINE_X + testing::DIALOGUE_LINE_WIDTH / 2;
  const float y0 = testing::DIALOGUE_LINE_Y - 8, y1 = testing::DIALOGUE_LINE_Y + 8;
  std::uint32_t inside = 0, outside = 0;
  for (std::uint32_t y = 0; y < 480; ++y) {
    for (std::uint32_t x = 0; x < 640; ++x) {
      const std::size_t i = (std::size_t{y} * 640 + x) * 4;
      if (std::equal(&en.pixels[i], &en.pixels[i] + 3, &ja.pixels[i])) continue;
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      ++(fx >= x0 && fx < x1 && fy >= y0 && fy < y1 ? inside : outside);
    }
  }
  EXPECT_EQ(outside, 0u);
  EXPECT_GT(inside, 500u) << "the pack's line is drawn in place of the original";
}

}  // namespace
}  // namespace velk
