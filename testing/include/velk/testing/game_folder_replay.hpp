// The demo replays of the synthetic game folder, "demorpy0.rpy" to
// "demorpy3.rpy": one stage each, each on a stage of its own, played from a
// scripted input.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "velk/formats/config.hpp"
#include "velk/formats/replay.hpp"
#include "velk/testing/game_folder.hpp"

namespace velk::testing {

inline constexpr std::size_t DEMO_REPLAY_COUNT = 4;
// The stage index each demo plays: stages 1, 2, 3 and 5.
inline constexpr std::array<std::size_t, DEMO_REPLAY_COUNT> DEMO_STAGES = {0, 1, 2, 5};

// The folder's configuration: the sample record with slow mode off, since a
// run in slow mode records no replay and a replay recorded in it is refused,
// and with the default vertical pad threshold, so that no pad presses nothing.
formats::GameConfig recording_config();
inline constexpr std::size_t DEMO_REPLAY_FRAMES = 1200;

// The scripted input words of demo n (the first word is 0, as in every
// recorded stage).
std::vector<std::uint16_t> demo_replay_inputs(std::size_t n);

// Demo n as a replay record: shot type n, Normal, the folder's configuration,
// its stage (DEMO_STAGES) with a run-start header and its frame-rate log.
formats::Replay demo_replay(std::size_t n);

// The four files, encoded with the project's replay writer.
std::vector<GameFile> demo_replay_files();

}  // namespace velk::testing
