// A playing frame of the first stage: one logic frame and one drawn frame of
// a World loaded from the synthetic game folder, whose stage background is
// 2,000 instances of an object of four quads. The frame sink only clears the
// list (the renderer's own cost is measured elsewhere).
#include <benchmark/benchmark.h>

#include <bit>

#include "velk/core/session/content_loader.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/std_writer.hpp"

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

testing::Bytes big_stage() {
  testing::StdSpec s;
  testing::StdObjectSpec block;
  block.size = {32.0f, 32.0f, 32.0f};
  for (int q = 0; q < 4; ++q) {
    block.quads.push_back({0, testing::std_quad0(static_cast<std::uint16_t>(q % 2), 8.0f * static_cast<float>(q), 0.0f, 0.0f, 16.0f, 16.0f)});
  }
  s.objects = {block};
  for (int i = 0; i < 2000; ++i) {
    const float x = static_cast<float>(i % 20) * 40.0f - 400.0f;
    const float z = static_cast<float>(i / 20) * 8.0f;
    s.instances.push_back({0, {x, 0.0f, z}});
  }
  auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  s.script = {testing::std_record(0, 1, {0xFF202040u, bits(300.0f), bits(1200.0f)}),
              testing::std_record(0, 5, {bits(0.0f), bits(-200.0f), bits(-100.0f)}),
              testing::std_record(0, 7, {bits(0.0f), bits(0.2f), bits(1.0f)})};
  return testing::write_std(s);
}

std::unique_ptr<core::World> playing_world() {
  std::vector<testing::ArchiveMember> members;
  for (auto& f : testing::game_data_files()) members.push_back({f.name, f.name == "stage1.std" ? big_stage() : f.bytes});
  auto storage = std::make_shared<testing::MemoryStorage>();
  storage->files["velk.dat"] = testing::write_archive(members);
  core::CoreOptions o;
  o.stage = 0;
  o.seed = 7;
  core::GameContentLoader loader = core::load_game_content(core::ContentLoadArgs{
      .options = o,
      .draw_log = {},
      .frame_sink = std::make_unique<ClearingSink>(),
      .audio_sink = std::make_unique<testing::RecordingAudioSink>(),
      .host = std::make_unique<testing::FakeHost>(),
      .overrides = nullptr,
      .storage = storage,
      .use_saves = false,
  });
  std::unique_ptr<core::World> w;
  while (!w) {
    if (auto r = loader.poll()) w = std::move(**r);
  }
  for (int i = 0; i < 60; ++i) {
    (void)w->update_frame();
    w->draw_frame();
    w->end_frame();
  }
  return w;
}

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
