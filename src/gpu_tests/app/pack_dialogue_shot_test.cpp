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
#include "velk/testing/anm_writer.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/game_folder_translation.hpp"
#include "velk/testing/memory_storage.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;

// The dialogue's first line: a sprite of this size centred at this point,
// cut at the play area's right edge (screen pixels of a 640 × 480 frame).
constexpr float LINE_X = 232, LINE_Y = 380, LINE_W = 384, LINE_H = 16;
constexpr float PLAY_RIGHT = 416;

// One logic frame drawn and handed to the renderer, as the App runs it.
void step(core::World& w) {
  EXPECT_EQ(w.update_frame(), core::FrameOutcome::Continue);
  w.draw_frame();
  w.end_frame();
  w.state.anm.queue_play_area_capture(w.draw_list);
}

// The game data with a line sheet that shows whole lines inside the box:
// the synthetic folder's own is a 16-pixel square at the play area's corner.
testing::Bytes game_data_with_wide_lines() {
  testing::AnmEntrySpec e;
  e.name = "data/text.png";
  e.width = 512;
  e.height = 64;
  e.sprites = {{0, 0.0f, 0.0f, LINE_W, LINE_H}, {1, 0.0f, LINE_H, LINE_W, LINE_H}};
  for (int k = 0; k < 34; ++k) {
    const float y = LINE_Y + LINE_H * static_cast<float>(k % 2);
    e.scripts.push_back({k, testing::AnmAssembler().op(3, 0, {k % 2}).op(6, 0, {LINE_X, y, 0.0f}).op(20, 0).end().take()});
  }
  const testing::Bytes clear(std::size_t{512} * 64 * 4, 0);
  e.texture = testing::AnmTextureSpec{1, 512, 64, testing::encode_vktx_pixels(1, clear)};
  std::vector<testing::ArchiveMember> members;
  for (const testing::GameFile& f : testing::game_data_files()) {
    members.push_back({f.name, f.name == "text.anm" ? testing::write_anm({e}) : f.bytes});
  }
  return testing::write_archive(members);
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
  storage->files["velk.dat"] = game_data_with_wide_lines();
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
  const float x0 = LINE_X - LINE_W / 2, x1 = std::min(LINE_X + LINE_W / 2, PLAY_RIGHT);
  const float y0 = LINE_Y - LINE_H / 2, y1 = LINE_Y + LINE_H / 2;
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
