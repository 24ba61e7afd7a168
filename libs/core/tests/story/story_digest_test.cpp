// One whole game kept as a digest of its frame trace: the shortest team's run
// from the title through its six stages, its ending and staff roll, the name
// entry and the replay saving, back to the title. Any change of behaviour
// anywhere in the engine (or of the synthetic folder) changes the digest; both
// compilers' builds check it. When a change is meant, the new digest and the
// run's length are printed here to be recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "story_driver.hpp"

namespace velk::core {
namespace {

constexpr std::uint8_t SHORTEST_TEAM = 0;
constexpr std::uint64_t GOLDEN_DIGEST = 0xac3b23400fd487c4;
constexpr std::size_t GOLDEN_FRAMES = 10016;

// FNV-1a over every field of every record, in order.
std::uint64_t digest(const std::vector<TraceRecord>& trace) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const TraceRecord& r : trace) {
    unsigned char bytes[sizeof(TraceRecord)];
    std::memcpy(bytes, &r, sizeof r);
    for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
  }
  return h;
}

TEST(StoryDigest, TheShortestTeamRunRetracesItsRecordedTrace) {
  LoadedWorld lw = story::story_world();
  ASSERT_TRUE(lw.world);
  story::Plan plan;
  plan.shot_type = SHORTEST_TEAM;
  const story::StoryRun run = story::play_story(lw, plan);
  ASSERT_TRUE(run.back_at_title) << run.road();
  EXPECT_EQ(run.trace.size(), GOLDEN_FRAMES);
  EXPECT_EQ(digest(run.trace), GOLDEN_DIGEST) << std::hex << "digest 0x" << digest(run.trace) << std::dec << " over "
                                              << run.trace.size() << " records\n"
                                              << run.road();
}

}  // namespace
}  // namespace velk::core
