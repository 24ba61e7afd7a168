// A playing frame of the first stage: one logic frame and one drawn frame of
// a World loaded from the synthetic game folder, whose stage background is
// 2,000 instances of an object of four quads. The frame sink only clears the
// list (the renderer's own cost is measured elsewhere).
#include <benchmark/benchmark.h>

#include "velk/core/session/stage.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/busy_stage.hpp"

namespace {

using namespace velk;

class ClearingSink final : public output::FrameSink {
 public:
  void submit(output::DrawList& list) override {
    list.commands.clear();
    list.texture_ops.clear();
  }
  void enable_capture() override {}
  std::vector<output::CapturedDraw> submit_and_take_capture(output::DrawList& list) override {
    submit(list);
    return {};
  }
  void set_dialogue_font(std::optional<std::string>) override {}
  std::any as_any() override { return this; }
};

std::unique_ptr<core::World> playing_world() { return testing::busy_stage_world(std::make_unique<ClearingSink>(), 60); }

void BM_PlayingFrameOfABusyStage(benchmark::State& state) {
  auto w = playing_world();
  for (auto _ : state) {
    (void)w->update_frame();
    w->draw_frame();
    w->end_frame();
  }
  std::size_t records = w->state.stage ? w->state.stage->draw_records[0].size() + w->state.stage->draw_records[1].size() : 0;
  state.counters["stage_records"] = static_cast<double>(records);
}
BENCHMARK(BM_PlayingFrameOfABusyStage)->Unit(benchmark::kMicrosecond);

}  // namespace
