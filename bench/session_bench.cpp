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

// A fixed count of frames, so that every run plays the same stretch of the
// stage (frames 61 to 460) however fast it goes.
void BM_PlayingFrameOfABusyStage(benchmark::State& state) {
  auto w = playing_world();
  double records = 0;
  for (auto _ : state) {
    (void)w->update_frame();
    w->draw_frame();
    if (w->state.stage) records += static_cast<double>(w->state.stage->draw_records[0].size() + w->state.stage->draw_records[1].size());
    w->end_frame();
  }
  state.counters["stage_records"] = benchmark::Counter(records, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayingFrameOfABusyStage)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace
