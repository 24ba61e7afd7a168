/*
 * Tests the pure decisions behind the export's frame loop: how many sound samples go with a frame,
 * how many frames an export will write, and what to do with each logic frame. They work on plain
 * values and hand-made replays, so no game or ffmpeg is needed.
 */
#include "videoexport/videoexport_worker.hpp"

#include <gtest/gtest.h>

namespace velk {
namespace {

// At 60 frames a second, 22050 Hz needs 367.5 samples a frame, so the counts alternate between 367
// and 368; 8000 Hz needs a 134 in every third frame.
TEST(VideoExportWorker, SampleCountsPerFrameAddUpToTheRateEverySecond) {
  struct Case {
    std::uint32_t rate;
    std::vector<std::uint64_t> first;
  } cases[] = {
      {44100, {735, 735, 735}},
      {48000, {800, 800, 800}},
      {22050, {367, 368, 367, 368}},
      {8000, {133, 133, 134, 133, 133, 134}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(frame_sample_count(c.rate, i), c.first[i]) << c.rate;
    // Most of these starts are not multiples of 60, so the sum must hold for a second begun at an
    // odd frame; the largest also needs 64-bit arithmetic.
    for (const std::uint64_t from : {0ull, 7ull, 1'000'003ull, 3'000'000'000'000ull}) {
      std::uint64_t sum = 0;
      for (std::uint64_t s = from; s < from + 60; ++s) sum += frame_sample_count(c.rate, s);
      EXPECT_EQ(sum, c.rate) << c.rate << " from " << from;
    }
  }
}

// Builds a replay from pairs of slot and frame count, one zero input per frame; slots count from
// 0.
formats::Replay replay_with(std::initializer_list<std::pair<std::size_t, std::size_t>> slots) {
  formats::Replay r;
  for (const auto& [slot, frames] : slots) {
    formats::ReplayStage stage;
    stage.inputs.assign(frames, 0);
    r.stages[slot] = std::move(stage);
  }
  return r;
}

TEST(VideoExportWorker, TheFrameBudget) {
  const formats::Replay two = replay_with({{0, 1000}, {2, 500}});
  auto options = [](std::optional<std::uint8_t> stage, std::uint64_t skip, std::optional<std::uint64_t> last) {
    VideoExportOptions o(DemoReplaySource{0}, PngWav{"/x"});
    o.stage = stage;
    o.skip_frames = skip;
    o.last_frame = last;
    return o;
  };
  EXPECT_EQ(frame_budget(two, options(std::nullopt, 0, std::nullopt)), 1500u);
  EXPECT_EQ(frame_budget(two, options(2, 0, std::nullopt)), 500u);
  // The last frame is included: 10 to 99 makes 90 frames.
  EXPECT_EQ(frame_budget(two, options(std::nullopt, 10, 99)), 90u);
  EXPECT_EQ(frame_budget(two, options(2, 10, 9999)), 490u);
  // Skipping past the end gives 0 and must not wrap below it.
  EXPECT_EQ(frame_budget(two, options(std::nullopt, 2000, std::nullopt)), 0u);
  // Adding 1 to this last frame would overflow to 0, so it has to be capped first.
  EXPECT_EQ(frame_budget(two, options(std::nullopt, 0, UINT64_MAX)), 1500u);
  // Messages count stages from 1: slot 1 is reported as 2, and the slots 0 and 2 as "1 3".
  EXPECT_EQ(frame_budget(two, options(1, 0, std::nullopt)).error(), "the replay has no stage record 2 (it has 1 3)");
  EXPECT_EQ(frame_budget(replay_with({}), options(8, 0, std::nullopt)).error(),
            "the replay has no stage record 9 (it has )");
  EXPECT_EQ(frame_budget(two, options(9, 0, std::nullopt)).error(), "the replay has no stage record 10 (it has 1 3)");
}

TEST(VideoExportWorker, WhatEachLogicFrameIs) {
  using F = FrameStep;
  struct Case {
    bool in_play, ends, started;
    std::optional<std::uint8_t> stage;
    std::uint64_t current;
    FrameStep want;
  } cases[] = {
      {false, false, false, std::nullopt, 0, F::Wait},   {false, false, true, std::nullopt, 0, F::Finish},
      {true, false, false, std::nullopt, 3, F::Start},   {true, true, false, std::nullopt, 3, F::Start},
      {true, false, true, std::nullopt, 4, F::Count},    {true, true, true, std::nullopt, 4, F::Finish},
      {true, false, false, 2, 0, F::Wait},               {true, false, false, 2, 2, F::Start},
      {true, false, true, 2, 2, F::Count},               {true, false, true, 2, 3, F::Finish},
      {true, true, true, 2, 2, F::Finish},               {false, false, true, 2, 2, F::Finish},
  };
  // Before the start, `ends` does not matter once play is on. With a chosen stage the loop waits
  // until it comes up, and finishes when the current stage is no longer that one.
  for (const Case& c : cases) {
    EXPECT_EQ(decide_frame(c.in_play, c.ends, c.started, c.stage, c.current), c.want)
        << c.in_play << c.ends << c.started << " " << c.current;
  }
  EXPECT_FALSE(frame_is_written(9, 10));
  EXPECT_TRUE(frame_is_written(10, 10));
}

}  // namespace
}  // namespace velk
