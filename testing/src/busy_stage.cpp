/*
 * Builds a deliberately heavy stage and a world running it. A generated stage file takes the place
 * of stage1.std among the game data files, the whole set is packed into an in-memory velk.dat, and
 * the content loader reads it from there with recording or fake outputs. The loaded world is then
 * stepped through the requested warm-up frames before the caller gets it.
 */
#include "velk/testing/busy_stage.hpp"

#include <bit>
#include <stdexcept>

#include "velk/core/session/content_loader.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/std_writer.hpp"

namespace velk::testing {

Bytes busy_stage_std() {
  StdSpec s;
  StdObjectSpec block;
  block.size = {32.0f, 32.0f, 32.0f};
  for (int q = 0; q < 4; ++q) {
    // The step of 8 is half the quad's 16, so neighbouring quads overlap, and q % 2 alternates the
    // first argument between 0 and 1.
    block.quads.push_back({0, std_quad0(static_cast<std::uint16_t>(q % 2), 8.0f * static_cast<float>(q), 0.0f, 0.0f, 16.0f, 16.0f)});
  }
  s.objects = {block};
  for (int i = 0; i < 2000; ++i) {
    // Lays out 20 columns by 100 rows: x runs from -400 to 360 in steps of 40, z from 0 to 792 in
    // steps of 8. Instance 21 lands at x -360, z 8.
    const float x = static_cast<float>(i % 20) * 40.0f - 400.0f;
    const float z = static_cast<float>(i / 20) * 8.0f;
    s.instances.push_back({0, {x, 0.0f, z}});
  }
  // Script records take 32-bit words, so floats go in as their bit patterns, while the first word
  // of the first record is a plain integer.
  auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  s.script = {std_record(0, 1, {0xFF202040u, bits(300.0f), bits(1200.0f)}),
              std_record(0, 5, {bits(0.0f), bits(-200.0f), bits(-100.0f)}),
              std_record(0, 7, {bits(0.0f), bits(0.2f), bits(1.0f)})};
  return write_std(s);
}

std::unique_ptr<core::World> busy_stage_world(std::unique_ptr<output::FrameSink> sink, int warm_frames,
                                              output::DrawLogState draw_log) {
  std::vector<ArchiveMember> members;
  for (const auto& f : game_data_files()) members.push_back({f.name, f.name == "stage1.std" ? busy_stage_std() : f.bytes});
  auto storage = std::make_shared<MemoryStorage>();
  storage->files["velk.dat"] = write_archive(members);
  core::CoreOptions o;
  o.stage = 0;
  o.seed = 7;
  core::GameContentLoader loader = core::load_game_content(core::ContentLoadArgs{
      .options = o,
      .draw_log = std::move(draw_log),
      .frame_sink = std::move(sink),
      .audio_sink = std::make_unique<RecordingAudioSink>(),
      .host = std::make_unique<FakeHost>(),
      .overrides = nullptr,
      .storage = storage,
      .use_saves = false,
  });
  std::unique_ptr<core::World> w;
  // An empty poll means loading has not finished, so keep polling. A load error leaves as an
  // exception.
  while (!w) {
    if (auto r = loader.poll()) {
      if (!*r) throw std::runtime_error("busy stage: " + r->error().display());
      w = std::move(**r);
    }
  }
  for (int i = 0; i < warm_frames; ++i) {
    (void)w->update_frame();
    w->draw_frame();
    w->end_frame();
  }
  return w;
}

}  // namespace velk::testing
