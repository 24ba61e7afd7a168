#include "velk/testing/game_folder_replay.hpp"

#include <string>

#include "velk/core/session/replay.hpp"
#include "velk/core/session/replay_file.hpp"
#include "velk/core/session/run_state.hpp"
#include "velk/core/world/input.hpp"
#include "velk/formats/version_list.hpp"
#include "velk/testing/config_writer.hpp"
#include "velk/testing/version_list_writer.hpp"

namespace velk::testing {

formats::GameConfig recording_config() {
  formats::GameConfig config = sample_config();
  config.slow_mode = 0;
  // The pad mapping reads the thresholds as signed: the sample's vertical one
  // reads as negative, which makes a centred stick (or no pad at all) hold Down.
  config.axis_threshold_y = formats::GameConfig{}.axis_threshold_y;
  return config;
}

std::vector<std::uint16_t> demo_replay_inputs(std::size_t n) {
  using namespace core;
  std::vector<std::uint16_t> words;
  words.reserve(DEMO_REPLAY_FRAMES);
  words.push_back(0);
  // Shot held from the second second on; the player sweeps left and right,
  // focuses on every other sweep and, in the odd demos, bombs once.
  const std::size_t sweep = 90 + 15 * n;
  for (std::size_t f = 1; f < DEMO_REPLAY_FRAMES; ++f) {
    std::uint16_t w = f >= 60 ? INPUT_SHOT : 0;
    const std::size_t phase = (f / sweep) % 4;
    if (phase == 0) w |= INPUT_LEFT;
    if (phase == 2) w |= INPUT_RIGHT;
    if (phase == 1 && (f / 20) % 2 == 0) w |= INPUT_UP;
    if (phase == 3) w |= INPUT_DOWN | INPUT_FOCUS;
    if (n % 2 == 1 && f >= 600 && f < 604) w |= INPUT_BOMB;
    words.push_back(w);
  }
  return words;
}

formats::Replay demo_replay(std::size_t n) {
  const std::string list = sample_version_list();
  formats::ReplayInfo info = formats::ReplayInfo::for_recording(formats::current_version_record(list));
  info.shot_type = static_cast<std::uint8_t>(n % 4);
  info.difficulty = 1;
  info.date = {'0', '1', '/', '0', static_cast<std::uint8_t>('1' + n), 0};
  info.config = recording_config().encode();
  formats::Replay replay;
  replay.info = info.encode();

  core::RunState run;  // a run start on Normal
  formats::ReplayStage stage;
  stage.header = core::stage_header_from_run(run, static_cast<std::uint16_t>(0x2C00 + 0x111 * n), 10).encode();
  stage.inputs = demo_replay_inputs(n);
  stage.frame_log.assign(stage.inputs.size() / 30 + 2, 60);
  replay.stages[DEMO_STAGES[n % DEMO_STAGES.size()]] = std::move(stage);
  return replay;
}

std::vector<GameFile> demo_replay_files() {
  std::vector<GameFile> files;
  for (std::size_t n = 0; n < DEMO_REPLAY_COUNT; ++n) {
    const formats::ReplayDraws draws{.key = static_cast<std::uint16_t>(0x51 + n), .info = 0x22, .header = 0x33};
    files.push_back({"demorpy" + std::to_string(n) + ".rpy", core::replay_file_bytes(demo_replay(n), draws, "")});
  }
  return files;
}

}  // namespace velk::testing
