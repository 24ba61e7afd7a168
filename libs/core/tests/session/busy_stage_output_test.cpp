// The busy stage's output held fixed while its drawing is made faster: the
// draw log, the exact vertices drawn and the frame trace of its first 36 frames (the stage shows from the 31st) are compared, by
// digest, with what they were when the stage drawing was last changed on
// purpose. A mismatch leaves both texts next to the test binary to compare.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <type_traits>

#include "velk/testing/busy_stage.hpp"
#include "velk/testing/capture_sink.hpp"

namespace velk::core {
namespace {

std::uint64_t fnv1a(std::uint64_t h, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// The capture sink, also folding the exact bits of every drawn quad's
// vertices into a digest (the draw log rounds its numbers).
class HashingSink final : public testing::CaptureSink {
 public:
  std::vector<output::CapturedDraw> submit_and_take_capture(output::DrawList& list) override {
    auto draws = CaptureSink::submit_and_take_capture(list);
    for (const auto& d : draws) {
      if (const auto* q = std::get_if<output::CapturedQuad>(&d)) {
        for (const output::Vertex& v : q->vertices) digest = fnv1a(digest, &v, sizeof v);
        quads += 1;
      }
    }
    return draws;
  }
  std::uint64_t digest = 0xcbf29ce484222325ull;
  std::uint64_t quads = 0;
};

TEST(BusyStageOutput, DrawLogAndTraceStayAsTheyWere) {
  output::DrawLogState log;
  log.draw_log = output::DrawLogFrames{};
  auto owned = std::make_unique<HashingSink>();
  HashingSink& sink = *owned;
  auto w = testing::busy_stage_world(std::move(owned), 0, std::move(log));
  w->state.globals.trace.emplace();
  for (int i = 0; i < 36; ++i) {
    (void)w->update_frame();
    w->trace_frame();
    w->draw_frame();
    w->end_frame();
  }
  const auto& frames = std::get<output::DrawLogFrames>(w->draw_log.draw_log).frames;
  ASSERT_EQ(frames.size(), 36u);
  std::uint64_t dump = 0xcbf29ce484222325ull;
  for (const std::string& f : frames) dump = fnv1a(dump, f.data(), f.size());
  static_assert(std::has_unique_object_representations_v<TraceRecord>);
  const auto& records = w->state.globals.trace->records;
  ASSERT_EQ(records.size(), 36u);
  std::uint64_t trace = fnv1a(0xcbf29ce484222325ull, records.data(), records.size() * sizeof(TraceRecord));
  // The last frames hold the background's thousands of quads.
  EXPECT_GT(sink.quads, 40000u);

  constexpr std::uint64_t DUMP = 0x92ec1af234b6c92bull;
  constexpr std::uint64_t TRACE = 0xe65b6137bf6020eeull;
  constexpr std::uint64_t VERTICES = 0x617c187fc21c349dull;
  EXPECT_EQ(dump, DUMP);
  EXPECT_EQ(trace, TRACE);
  EXPECT_EQ(sink.digest, VERTICES);
  if (dump != DUMP || trace != TRACE || sink.digest != VERTICES) {
    const auto dir = std::filesystem::canonical("/proc/self/exe").parent_path();
    std::ofstream out(dir / "busy_stage_frames.txt");
    for (const std::string& f : frames) out << f;
    std::ofstream t(dir / "busy_stage_trace.txt");
    for (const TraceRecord& r : records) {
      t << r.game_frame << " rng=" << r.rng_state << " draws=" << r.rng_draws << " score=" << r.score << "\n";
    }
    ADD_FAILURE() << std::hex << "digests now: dump " << dump << ", trace " << trace << ", vertices " << sink.digest
                  << "; the busy stage's texts are in " << dir.string();
  }
}

}  // namespace
}  // namespace velk::core
