// An overlay pass's frames at 1920 x 1080 on the headless device, timed in
// two halves. "record" is velk's side of a frame: the toolkit frame, the
// tessellation, the buffer uploads and the recorded commands. "submit" is
// the device running them; on the software renderer that includes setting up
// and binning every triangle on the calling thread, work a GPU does itself.
// The triangle count says how much of that work the frame asks for.
#pragma once

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "velk/render/gpu/gles.hpp"
#include "velk/render/overlay.hpp"
#include "velk/render/overlay_ui.hpp"

namespace velk::bench {

struct OverlayFrames {
  std::shared_ptr<render::gpu::Device> device;
  std::shared_ptr<render::gpu::Texture> texture;

  render::OverlayTarget target() const {
    return {*device, device->queue(), texture, 1920, 1080, {240, 0, 1440, 1080}, render::gpu::Format::Rgba8Unorm};
  }

  // Runs `render(encoder, target)` once per iteration and submits it.
  template <class Render>
  void run(benchmark::State& state, Render&& render) {
    using Clock = std::chrono::steady_clock;
    const render::OverlayTarget t = target();
    Clock::duration recording{}, submitting{};
    for (auto _ : state) {
      const auto start = Clock::now();
      auto encoder = device->create_encoder();
      render(*encoder, t);
      auto commands = encoder->finish();
      const auto recorded = Clock::now();
      device->queue().submit(std::move(commands));
      submitting += Clock::now() - recorded;
      recording += recorded - start;
    }
    const auto iterations = static_cast<double>(state.iterations());
    if (iterations > 0) {
      state.counters["record_us"] = std::chrono::duration<double, std::micro>(recording).count() / iterations;
      state.counters["submit_us"] = std::chrono::duration<double, std::micro>(submitting).count() / iterations;
    }
  }
};

// The device and a 1920 x 1080 target, or nothing (the state then says why).
inline std::optional<OverlayFrames> overlay_frames_1080p(benchmark::State& state) {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto device = render::gpu::create_gles_headless_device();
  if (!device) {
    state.SkipWithError("no device");
    return std::nullopt;
  }
  OverlayFrames f{*device, nullptr};
  f.texture = f.device->create_texture({"overlay target", {1920, 1080}, render::gpu::Format::Rgba8Unorm,
                                        render::gpu::texture_usage::RENDER_ATTACHMENT});
  return f;
}

// An overlay UI context made current for frames at 1920 x 1080 without a
// device: its font atlas is built, and nothing is uploaded.
inline render::OverlayUi current_ui_context_1080p() {
  render::OverlayUi ui = render::new_overlay_ui_context(render::UiLanguage::English, std::nullopt);
  ImGui::SetCurrentContext(ui.context.get());
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1920, 1080);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  return ui;
}

// The draw commands, vertices and triangles of the context's last frame.
inline void count_last_frame(benchmark::State& state, ImGuiContext* context) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  if (const ImDrawData* data = ImGui::GetDrawData()) {
    int draws = 0;
    for (int n = 0; n < data->CmdListsCount; ++n) draws += data->CmdLists[n]->CmdBuffer.Size;
    state.counters["draws"] = draws;
    state.counters["vertices"] = data->TotalVtxCount;
    state.counters["triangles"] = data->TotalIdxCount / 3;
  }
  ImGui::SetCurrentContext(previous);
}

}  // namespace velk::bench
