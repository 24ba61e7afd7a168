// Game text drawing (a 40-character Japanese line into a 384 × 16 band with
// the system's Noto Sans CJK, at 1× and 3×), a font chain build with the font
// file already cached, and the phrase segmentation of 200 Japanese characters.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "velk/base/sjis.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/ui/wrap.hpp"

namespace {

using namespace velk;

// 40 characters of dialogue.
const std::string LINE = "夜の森に灯る小さな明かりを追いかけて、私は見知らぬ道を歩き続けた。風が冷たいよね";

void BM_DrawText(benchmark::State& state) {
  const auto scale = static_cast<std::uint32_t>(state.range(0));
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto device = render::gpu::create_gles_headless_device();
  if (!device) {
    state.SkipWithError("no headless GPU device");
    return;
  }
  render::Gfx gfx(*device, render::gpu::Format::Rgba8Unorm);
  gfx.headless_present = 1;
  gfx.render_scale = scale;
  output::DrawList list;
  list.push(output::Present{});
  gfx.submit(list);
  const auto slot = list.register_rgba(384, 16, output::SlotKind::Generated, nullptr,
                                       std::make_shared<const std::vector<std::uint8_t>>(384 * 16 * 4, 0));
  gfx.submit(list);
  gfx.rescale_texture(slot, gfx.frame_scale());
  output::DrawText req;
  req.text = output::TextNode::plain(base::sjis_encode(LINE));
  req.slot = slot;
  req.band_width = 384, req.band_height = 16, req.limit_x = 384;
  req.r = req.g = req.b = 255;
  gfx.draw_text(req);  // builds the chain once
  if (!gfx.font_chain() || !gfx.font_chain()->dialogue_face) {
    state.SkipWithError("no Japanese font");
    return;
  }
  for (auto _ : state) {
    gfx.draw_text(req);
    gfx.device().poll(false);
  }
}
BENCHMARK(BM_DrawText)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_BuildFontChainCached(benchmark::State& state) {
  if (!render::find_japanese_font(std::nullopt)) {
    state.SkipWithError("no Japanese font");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(render::build_font_chain(std::nullopt, {}));
}
BENCHMARK(BM_BuildFontChainCached)->Unit(benchmark::kMicrosecond);

void BM_SplitPhrases200(benchmark::State& state) {
  std::string text;
  while (text.size() < 200 * 3) text += LINE;
  text.resize(200 * 3);  // every character of the line takes three bytes
  (void)ui::split_phrases(text);  // the thread's model, made once
  for (auto _ : state) benchmark::DoNotOptimize(ui::split_phrases(text));
}
BENCHMARK(BM_SplitPhrases200)->Unit(benchmark::kMicrosecond);

}  // namespace
