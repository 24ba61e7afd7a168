// The touch controls' per-frame costs: the touch key word with three fingers
// steering, the touch overlay pass at 1920 x 1080 on the headless device, and
// one frame of the layout editor.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include "platform/overlay/touch_editor.hpp"
#include "platform/overlay/touch_overlay.hpp"
#include "platform/touch.hpp"
#include "settings/settings.hpp"

#include "overlay_frames.hpp"

namespace {

using namespace velk;

// Each benchmark does its setup before the timed loop, leaving the loop with one frame's work. The
// key poll moves one finger per iteration while two others stay down, the overlay pass redraws an
// unchanged drag, and the editor runs whole ImGui frames without handing them to a renderer. Touch
// positions go straight into the input object, so no window events are needed.
void BM_TouchPollKeysThreeFingers(benchmark::State& state) {
  Settings s = Settings::built_in();
  s.touch_move = 0;
  auto owned = TouchInput::from_settings(s);
  // Taken before the pointer is moved into the host below, because owned can't be dereferenced
  // afterwards.
  TouchInput& touch = *owned;
  auto host = setup_session_input(s, nullptr, std::move(owned));
  TouchGameState g;
  g.in_play = g.steerable = true;
  g.player = {192, 384};
  g.speeds = {4, 2.83f, 2, 1.41f};
  touch.set_game_state(g);
  touch.on_touch(1, TouchPhaseCode::Start, 100, 240);
  touch.on_touch(2, TouchPhaseCode::Start, 592.756f, 360);
  touch.on_touch(3, TouchPhaseCode::Start, 601.6f, 225.6f);
  float x = 100;
  for (auto _ : state) {
    // Runs 103, 106 and so on up to 301, then drops back to 100, so the finger has a new position
    // at every poll.
    x = x > 300 ? 100 : x + 3;
    touch.on_touch(1, TouchPhaseCode::Move, x, 240);
    benchmark::DoNotOptimize(touch.poll_keys(host->injected));
  }
}
BENCHMARK(BM_TouchPollKeysThreeFingers);

void BM_TouchPassFrame1080p(benchmark::State& state) {
  auto frames = bench::overlay_frames_1080p(state);
  if (!frames) return;
  TouchInput touch;
  touch.move_mode = TouchMoveMode::Drag;
  touch.set_area(1920, 1080, {0, 0, 0, 0}, 2, 1440);
  touch.game.in_play = true;
  touch.on_touch(1, TouchPhaseCode::Start, 300, 500);
  touch.on_touch(1, TouchPhaseCode::Move, 380, 460);
  TouchOverlayPass pass(UiLanguage::English, std::nullopt);
  frames->run(state, [&](auto& encoder, const auto& target) {
    pass.view = touch.overlay_view();
    pass.render(encoder, target);
  });
  // Read after the run, while the pass and its ImGui context still exist.
  bench::count_last_frame(state, pass.ui.context.get());
}
BENCHMARK(BM_TouchPassFrame1080p)->Unit(benchmark::kMicrosecond);

void BM_TouchEditorFrame(benchmark::State& state) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  // A null name keeps ImGui from reading or writing a settings file.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1920, 1080);
  io.DeltaTime = 1.0f / 60.0f;
  io.Fonts->AddFontDefault();
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  // Asking for the pixels builds the font atlas, which no renderer backend does here; the pixels
  // themselves go unused.
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  TouchInput touch;
  touch.set_area(1920, 1080, {0, 0, 0, 0}, 2, 1440);
  TouchEditor editor = TouchEditor::open(touch, false);
  editor.selected = static_cast<std::uint8_t>(TouchControlKind::Shot);
  for (auto _ : state) {
    ImGui::NewFrame();
    benchmark::DoNotOptimize(editor.show(*ctx, UiLanguage::English, 1, 1).state);
    ImGui::Render();
  }
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_TouchEditorFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
