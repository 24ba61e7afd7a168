// Rendering a typical game frame on Mesa's software rasteriser: 2,000 sprites
// from two textures in a few batches and a few texture operations, at 1× and 2×.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"

namespace {

using namespace velk;

// 16×16 sprites spread over the play area: enemy bullets, then items, then
// additive effects, then the player's shots, as the draw chain emits them.
void fill_frame(out::DrawList& list, out::TextureId bullets, out::TextureId items) {
  struct Group {
    std::uint32_t count;
    out::TextureId texture;
    std::uint8_t blend;
  } groups[] = {{300, items, 0}, {1400, bullets, 0}, {200, bullets, 1}, {100, items, 0}};
  list.push_viewport({32, 16, 384, 448});
  std::uint32_t n = 0;
  for (const auto& g : groups) {
    for (std::uint32_t i = 0; i < g.count; ++i, ++n) {
      const float x = 32.0f + static_cast<float>((n * 37) % 368), y = 16.0f + static_cast<float>((n * 53) % 432);
      list.push(out::TexRect{g.texture, x, y, 16, 16, 0, 0, 0.25f, 0.25f, {255, 255, 255, 200}, g.blend});
    }
  }
  list.push_viewport(out::FULL_SCREEN);
}

void BM_RenderFrame(benchmark::State& state) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  auto device = render::gpu::create_gles_headless_device();
  if (!device) {
    state.SkipWithError(device.error().message.c_str());
    return;
  }
  render::Gfx gfx(*device, render::gpu::Format::Rgba8Unorm);
  gfx.headless_present = 1;
  gfx.render_scale = static_cast<std::uint32_t>(state.range(0));
  out::DrawList list;
  auto sheet = std::make_shared<const std::vector<std::uint8_t>>(256 * 256 * 4, 180);
  const auto bullets = list.register_rgba(256, 256, out::SlotKind::AnmTexture, nullptr, sheet);
  const auto items = list.register_rgba(256, 256, out::SlotKind::AnmTexture, nullptr, sheet);
  const auto capture = list.register_rgba(256, 256, out::SlotKind::Generated, nullptr, nullptr);
  gfx.submit(list);
  const std::vector<std::uint8_t> block(32 * 32 * 4, 90);
  std::size_t batches = 0;
  for (auto _ : state) {
    list.queue_texture_op(out::UploadRegion{block, items, 0, 0, 32, 32});
    list.queue_texture_op(out::CopyRegion{0, 0, 64, 64, 32, 32, items, items});
    list.queue_texture_op(out::CapturePlayArea{32, 16, 384, 448, 0, 0, 192, 224, capture});
    fill_frame(list, bullets, items);
    gfx.submit(list);  // quads wait in the frame lists for the Present
    batches = gfx.frame().batches().size();
    list.push(out::Present{});
    gfx.submit(list);
    // Wait for the GPU so the figure is the frame's whole cost, not its submission.
    (void)gfx.read_back_frame();
  }
  state.counters["batches"] = static_cast<double>(batches);
}
BENCHMARK(BM_RenderFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
