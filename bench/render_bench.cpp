// Rendering a typical game frame on Mesa's software rasteriser: 2,000 sprites
// in a few batches and a few texture operations, at 1× and 2×.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"

namespace {

using namespace velk::render;

QuadVertex vertex(float px, float py, float u, float v, std::uint8_t alpha) {
  QuadVertex q;
  q.x = px / 320.0f - 1.0f;
  q.y = 1.0f - py / 240.0f;
  q.u = u;
  q.v = v;
  q.colour = {255, 255, 255, alpha};
  return q;
}

// Sprites of 16×16 spread over the play area, batched as the frame builder
// does: consecutive quads with one texture, state and clip share a batch.
void fill_frame(Gfx& gfx) {
  struct Group {
    std::uint32_t count, texture, state;
  } groups[] = {{300, 2, 0}, {1400, 1, 0}, {200, 1, 1}, {100, 2, 0}};
  std::uint32_t n = 0;
  for (const auto& g : groups) {
    const auto first = static_cast<std::uint32_t>(gfx.indices.size());
    for (std::uint32_t i = 0; i < g.count; ++i, ++n) {
      const float x = 32.0f + static_cast<float>((n * 37) % 368), y = 16.0f + static_cast<float>((n * 53) % 432);
      const auto base = static_cast<std::uint32_t>(gfx.vertices.size());
      gfx.vertices.push_back(vertex(x, y, 0, 0, 200));
      gfx.vertices.push_back(vertex(x + 16, y, 0.25f, 0, 200));
      gfx.vertices.push_back(vertex(x, y + 16, 0, 0.25f, 200));
      gfx.vertices.push_back(vertex(x + 16, y + 16, 0.25f, 0.25f, 200));
      for (std::uint32_t k : {0u, 1u, 2u, 1u, 2u, 3u}) gfx.indices.push_back(base + k);
    }
    gfx.batches.push_back({g.state, g.texture, {32, 16, 384, 448}, first,
                           static_cast<std::uint32_t>(gfx.indices.size())});
  }
}

void BM_RenderFrame(benchmark::State& state) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  auto device = velk::render::gpu::create_gles_headless_device();
  if (!device) {
    state.SkipWithError(device.error().message.c_str());
    return;
  }
  Gfx gfx(*device, velk::render::gpu::Format::Rgba8Unorm);
  gfx.headless_present = 1;
  gfx.render_scale = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint8_t> sprite(256 * 256 * 4, 180);
  gfx.upload_rgba(1, 256, 256, std::make_shared<const std::vector<std::uint8_t>>(sprite));
  gfx.upload_rgba(2, 256, 256, std::make_shared<const std::vector<std::uint8_t>>(sprite));
  gfx.upload_rgba(3, 256, 256, nullptr);
  const std::vector<std::uint8_t> block(32 * 32 * 4, 90);
  std::size_t batches = 0;
  for (auto _ : state) {
    gfx.upload_region(2, 0, 0, 32, 32, block);
    gfx.copy_region(2, 0, 0, 2, 64, 64, 32, 32);
    gfx.capture_play_area(3, 32, 16, 384, 448, 0, 0, 192, 224);
    fill_frame(gfx);
    batches = gfx.batches.size();
    gfx.present();
    // Wait for the GPU so the figure is the frame's whole cost, not its submission.
    (void)gfx.read_back_frame();
  }
  state.counters["batches"] = static_cast<double>(batches);
  state.counters["sprites"] = 2000;
}
BENCHMARK(BM_RenderFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
