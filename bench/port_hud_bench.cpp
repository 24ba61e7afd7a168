// The port HUD's and the hitbox view's per-frame costs: collecting the
// shapes of full pools, that list's UI frame with its tessellation and draw
// on the headless device, the HUD with all five parts at 1920 x 1080, the
// device's floor and per-triangle cost under such a frame, and the App's HUD
// update on a frame where nothing changed (its allocations counted).
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdlib>

#include "app/app.hpp"
#include "app/app_port_hud.hpp"
#include "app/cli.hpp"
#include "platform/crashlog.hpp"
#include "platform/hitbox.hpp"
#include "platform/host.hpp"
#include "platform/touch.hpp"
#include "platform/overlay/port_hud.hpp"
#include "app/session_start.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/render/galley_layout.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/render/hitbox_pass.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/counting_new.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"

#include "overlay_frames.hpp"

namespace {

using namespace velk;

// Every pool full: 480 enemies with all three boxes, 256 active lasers, 1536 flying bullets.
core::WorldState full_pools() {
  core::WorldState w;
  auto& p = w.player.emplace();
  p.hit_box = {190, 382, 194, 386};
  p.graze_box = {180, 372, 204, 396};
  p.item_box = {170, 362, 214, 406};
  auto& enemies = w.enemies.emplace();
  enemies.enemies.clear();
  for (std::size_t i = 0; i < core::ENEMY_POOL_SIZE; ++i) {
    auto& e = enemies.enemies.emplace_back();
    e.emplace();
    e->flags = core::enemy_flag::ALIVE | core::enemy_flag::SHOOTABLE | core::enemy_flag::HURTS_PLAYER;
    e->draw_pos = {static_cast<float>(i % 24) * 16, static_cast<float>(i / 24) * 20, 0};
    e->shot_size = {12, 12};
  }
  auto& bullets = w.bullets.emplace();
  for (std::size_t i = 0; i < core::BULLET_POOL_SIZE; ++i) {
    core::Bullet& b = bullets.bullets[i];
    b.state = 1;
    b.hit_size = 4;
    b.pos = {static_cast<float>(i % 48) * 8, static_cast<float>(i / 48) * 14, 0};
  }
  for (std::size_t i = 0; i < core::LASER_COUNT; ++i) {
    core::Laser& l = bullets.lasers[i];
    l.alive = 1;
    l.phase = 1;
    l.start = 10;
    l.end = 300;
    l.width = 12;
    l.angle = static_cast<float>(i) * 0.0245f;
    l.origin = {192, 100, 0};
  }
  return w;
}

void BM_CollectHitboxesFullPoolsModeAll(benchmark::State& state) {
  const core::WorldState w = full_pools();
  render::HitboxPass pass(2);
  for (auto _ : state) {
    collect_hitboxes(w, 2, pass.shapes);
    benchmark::DoNotOptimize(pass.shapes.data());
  }
  state.counters["shapes"] = static_cast<double>(pass.shapes.size());
}
BENCHMARK(BM_CollectHitboxesFullPoolsModeAll)->Unit(benchmark::kMicrosecond);

// The CPU half of a hitbox frame: the painter's list, the toolkit's frame and
// its tessellation, without the upload and the draw.
void BM_HitboxUiFrameAndTessellationFullPools(benchmark::State& state) {
  const core::WorldState w = full_pools();
  render::HitboxPass pass(2);
  collect_hitboxes(w, 2, pass.shapes);
  render::OverlayUi ui = bench::current_ui_context_1080p();
  render::Painter painter(1.0f, {});
  int vertices = 0;
  for (auto _ : state) {
    ImGui::NewFrame();
    painter.clear();
    render::paint_hitboxes(painter, pass.shapes, {240, 0, 1440, 1080});
    render::paint_into(painter, *ui.context, *ImGui::GetForegroundDrawList());
    ImGui::Render();
    vertices = ImGui::GetDrawData()->TotalVtxCount;
  }
  ImGui::SetCurrentContext(nullptr);
  state.counters["vertices"] = vertices;
}
BENCHMARK(BM_HitboxUiFrameAndTessellationFullPools)->Unit(benchmark::kMicrosecond);

void BM_HitboxPassFrameFullPools1080p(benchmark::State& state) {
  auto frames = bench::overlay_frames_1080p(state);
  if (!frames) return;
  const core::WorldState w = full_pools();
  render::HitboxPass pass(2);
  collect_hitboxes(w, 2, pass.shapes);
  frames->run(state, [&](auto& encoder, const auto& target) { pass.render(encoder, target); });
  state.counters["shapes"] = static_cast<double>(pass.shapes.size());
}
BENCHMARK(BM_HitboxPassFrameFullPools1080p)->Unit(benchmark::kMicrosecond);

PortHudState all_five() {
  PortHudState s;
  s.area = {0, 0, 1920, 1080};
  s.input_corner = 0;
  s.input_word = 0x0091;
  s.input_opacity = 0.8f;
  s.now_playing = "Now playing: Lantern Night";
  s.caption = "½×";
  s.notice = "Could not save score.dat: No space left on device";
  const std::uint8_t ids[] = {2, 0, 1, 3};
  for (int i = 0; i < 4; ++i) s.buttons[i] = {ids[i], 860.0f + 52 * i, 8, 44, 44};
  return s;
}

void BM_PortHudAllFiveParts1080p(benchmark::State& state) {
  auto frames = bench::overlay_frames_1080p(state);
  if (!frames) return;
  PortHudPass pass(UiLanguage::English, std::nullopt, false);
  pass.state = all_five();
  frames->run(state, [&](auto& encoder, const auto& target) { pass.render(encoder, target); });
  bench::count_last_frame(state, pass.ui.context.get());
}
BENCHMARK(BM_PortHudAllFiveParts1080p)->Unit(benchmark::kMicrosecond);

// The device's own cost under an overlay frame at 1920 x 1080: n small boxes
// of two triangles each through the same painter, submitted. One box is the
// floor of any overlay frame; the step from one to a thousand is what each
// further triangle costs the device.
void BM_SmallBoxesOverlayPass1080p(benchmark::State& state) {
  auto frames = bench::overlay_frames_1080p(state);
  if (!frames) return;
  render::OverlayUi ui = render::new_overlay_ui_context(render::UiLanguage::English, std::nullopt);
  const auto boxes = state.range(0);
  frames->run(state, [&](auto& encoder, const auto& target) {
    render::render_overlay_ui(ui, encoder, target, [&](ImDrawList& list) {
      for (std::int64_t i = 0; i < boxes; ++i) {
        const auto x = static_cast<float>(10 + i % 40 * 6), y = static_cast<float>(10 + i / 40 % 40 * 6);
        list.AddRectFilled(ImVec2(x, y), ImVec2(x + 4, y + 4), IM_COL32(255, 0, 0, 128));
      }
    });
  });
  bench::count_last_frame(state, ui.context.get());
}
BENCHMARK(BM_SmallBoxesOverlayPass1080p)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The CPU half of the HUD frame: layout, the painter's list, the toolkit's frame.
void BM_PortHudUiFrameAllFiveParts1080p(benchmark::State& state) {
  const PortHudState s = all_five();
  render::OverlayUi ui = bench::current_ui_context_1080p();
  for (auto _ : state) {
    ImGui::NewFrame();
    render::Painter painter(1.0f, render::imgui_text_layout(*ui.context));
    paint_port_hud(painter, s, 1920, 1080, UiLanguage::English);
    render::paint_into(painter, *ui.context, *ImGui::GetForegroundDrawList());
    ImGui::Render();
  }
  ImGui::SetCurrentContext(nullptr);
}
BENCHMARK(BM_PortHudUiFrameAllFiveParts1080p)->Unit(benchmark::kMicrosecond);

void BM_UpdatePortHudUnchangedFrame(benchmark::State& state) {
  auto r = build_command_line(Settings::defaults_with_sources(),
                              {"--stage", "1", "--touch", "on", "--input-display", "top-left", "--now-playing", "on"});
  if (!r) {
    state.SkipWithError("settings");
    return;
  }
  Settings s = *r;
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto dev = render::gpu::create_gles_headless_device();
  if (!dev) {
    state.SkipWithError("no device");
    return;
  }
  SessionParts parts;
  parts.frame_sink = std::make_unique<render::Gfx>(*dev, render::gpu::Format::Rgba8Unorm);
  parts.audio_sink = std::make_unique<testing::RecordingAudioSink>();
  parts.host = setup_session_input(s, nullptr, TouchInput::from_settings(s));
  auto storage = std::make_shared<testing::MemoryStorage>();
  storage->files["velk.dat"] = testing::game_data_archive();
  parts.storage = storage;
  SessionStart start(s, std::move(parts));
  std::unique_ptr<GameSession> made;
  for (int i = 0; i < 100 && !made; ++i) {
    if (auto p = start.poll()) {
      if (!*p) break;
      made = std::make_unique<GameSession>(std::move((*p)->world), s, PaceClock::now());
    }
  }
  if (!made) {
    state.SkipWithError("no session");
    return;
  }
  GameSession* session = made.get();
  FakeWindowSystem loop;
  App app(nullptr, s, false, AppServices{});
  app.user_event(loop, UserEvent{SessionReady{std::move(made)}});
  // A paused replay with its buttons, a title shown, a notice shown: every
  // part present and none changing.
  session->replay_seen = true;
  session->transport.paused = true;
  session->now_playing_caption = "Now playing: Lantern Night";
  const auto now = PaceClock::now();
  session->now_playing_until = now + std::chrono::hours(1);
  session->notice = SessionNotice{"Could not save score.dat: No space left on device", now + std::chrono::hours(1)};
  app.update_port_hud(*session, loop, now);
  long allocated = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    const long before = velk::testing::allocations;
    benchmark::DoNotOptimize(app.update_port_hud(*session, loop, now));
    allocated += velk::testing::allocations - before;
    ++frames;
  }
  state.counters["allocs/frame"] = frames ? static_cast<double>(allocated) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_UpdatePortHudUnchangedFrame)->Unit(benchmark::kNanosecond);

}  // namespace
