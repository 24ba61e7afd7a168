// Determinism on the synthetic game: a first stage recorded from an input
// script, saved to a replay slot, parsed and played back in a fresh World
// gives the same frame trace, frame by game frame.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velk/core/session/content_loader.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/world/trace.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/config.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"

#include "loaded_world.hpp"

namespace velk::core {
namespace {

constexpr int RUN_FRAMES = 900;

// A World loaded from the synthetic folder. The save folder holds the
// default configuration: the folder's own has slow mode on, in which nothing
// is recorded.
LoadedWorld load(CoreOptions options, std::map<std::string, testing::Bytes> files = {}) {
  auto host = std::make_unique<testing::FakeHost>();
  const auto config = formats::GameConfig{}.encode();
  host->saves["velk.cfg"] = testing::Bytes(config.begin(), config.end());
  host->files = std::move(files);
  return load_world({.options = std::move(options), .host = std::move(host)});
}

// Runs the frames as the session tool does, one trace record per logic frame.
std::vector<TraceRecord> run(World& w, int frames) {
  w.state.globals.trace.emplace();
  std::vector<TraceRecord> out;
  for (int f = 0; f < frames; ++f) {
    const FrameOutcome o = w.update_frame();
    w.trace_frame();
    out.push_back(w.state.globals.trace->records.back());
    w.state.globals.trace->records.clear();
    if (o != FrameOutcome::Continue) break;
    w.draw_frame();
    w.end_frame();
  }
  return out;
}

// The last record of every game frame of play.
std::map<std::uint64_t, TraceRecord> by_game_frame(const std::vector<TraceRecord>& records) {
  std::map<std::uint64_t, TraceRecord> out;
  for (const TraceRecord& r : records)
    if (r.game_frame > 0) out[r.game_frame] = r;
  return out;
}

// Shot held, sweeping left and right, focusing and bombing now and then.
std::string input_script() {
  return "200:0 60:0x1 40:0x41 40:0x81 30:0x5 30:0x45 20:0x11 20:0x21 4:0x3 60:0x1 40:0x81 40:0x41 200:0x1";
}

TEST(ReplayDeterminism, APlaybackRetracesTheRecordedStage) {
  CoreOptions rec;
  rec.stage = 0;
  rec.seed = 3;
  rec.input = input_script();
  rec.replay_save = 1;
  LoadedWorld a = load(rec);
  ASSERT_TRUE(a.world);
  const auto recorded = by_game_frame(run(*a.world, RUN_FRAMES));
  ASSERT_GT(recorded.size(), 300u);
  // The end of the run, as a window close ends it.
  hand_over_replay(*a.world);
  ASSERT_TRUE(a.host->saves.contains("replay/vlk_01.rpy"));
  const testing::Bytes file = a.host->saves.at("replay/vlk_01.rpy");

  const auto play = [&] {
    CoreOptions o;
    o.replay = "/replays/vlk_01.rpy";
    LoadedWorld b = load(o, {{"/replays/vlk_01.rpy", file}});
    EXPECT_TRUE(b.world);
    return run(*b.world, RUN_FRAMES + 200);
  };
  const std::vector<TraceRecord> first = play();
  const std::vector<TraceRecord> second = play();
  EXPECT_EQ(first, second);  // two playbacks agree in every field

  const auto played = by_game_frame(first);
  std::size_t compared = 0;
  std::optional<std::uint64_t> offset;
  for (const auto& [frame, r] : recorded) {
    const auto it = played.find(frame);
    if (it == played.end()) continue;
    TraceRecord p = it->second;
    SCOPED_TRACE(frame);
    // Different by design, each compared by its rule: the replay bit of the
    // mode flags; the live input, neutral in playback; the draws counted
    // since the World was built, which differ by the same number on every
    // frame (a playback's run start and loading draw differently); and
    // `replay_input`, which the recording sets after the frame's play and
    // the playback before it, so the playback shows it one frame later; and
    // the calc count, which a playback raises by running the calc chain again
    // while a skippable conversation shows (it never runs fewer).
    EXPECT_EQ(p.mode_flags, r.mode_flags | FLAG_REPLAY);
    const auto next = played.find(frame + 1);
    if (next != played.end()) {
      EXPECT_EQ(next->second.replay_input, r.replay_input);
    }
    EXPECT_EQ(p.input, 0u);
    const std::uint64_t draw_offset = p.rng_draws - r.rng_draws;  // wraps; only its constancy matters
    if (!offset) offset = draw_offset;
    EXPECT_EQ(draw_offset, *offset);
    p.mode_flags = r.mode_flags;
    p.input = r.input;
    p.rng_draws = r.rng_draws;
    p.replay_input = r.replay_input;
    EXPECT_GE(p.calc_number, r.calc_number);
    p.calc_number = r.calc_number;
    EXPECT_EQ(p, r);
    ++compared;
  }
  EXPECT_GT(compared, 300u);
  // The stage was played: the player moved under the script's input.
  std::set<std::uint64_t> xs;
  for (const auto& [frame, r] : recorded) xs.insert(r.player_x);
  EXPECT_GT(xs.size(), 20u);
}

}  // namespace
}  // namespace velk::core
