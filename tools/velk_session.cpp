// velk-session GAME_DIR --frames N [--trace FILE] [velk settings...]: starts a
// game session on a game folder without a window and runs N logic frames,
// each drawn into a capturing frame sink, with silent sound. It writes the
// draw log the settings ask for and, with --trace, one line per logic frame
// of the frame trace. A reset to the title is carried out; the run ends as a
// window close does. With --save-dir the save folder is that folder.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/cli.hpp"
#include "app/session_start.hpp"
#include "app/startup.hpp"
#include "platform/folder_source.hpp"
#include "platform/host.hpp"
#include "platform/root.hpp"
#include "velk/base/log.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/world/trace.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/silent_audio.hpp"

namespace {

constexpr const char* USAGE = "usage: velk-session GAME_DIR --frames N [--trace FILE] [velk settings...]";

std::string trace_line(const velk::core::TraceRecord& r) {
  return fmt::format(
      "game_frame={} demo_frames={} input={} rng={} draws={} scene={} stage={} hold={} score={} lives={} bullets={} "
      "enemies={} flags={:#x}",
      r.game_frame, r.demo_frames, r.input, r.rng_state, r.rng_draws, static_cast<std::int64_t>(r.scene), r.stage_index,
      r.stage_hold, r.score, r.lives, r.bullet_count, r.enemy_count, r.mode_flags);
}

}  // namespace

int main(int argc, char** argv) {
  velk::base::log::init_from_env();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> game_dir;
  std::optional<std::uint64_t> frames;
  std::optional<std::string> trace_path;
  std::vector<std::string> settings_args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--frames" || a == "--trace") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (a == "--trace") {
        trace_path = v;
        continue;
      }
      std::uint64_t n = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec != std::errc() || p != v.data() + v.size()) {
        std::cerr << "velk-session: --frames: not a number: " << v << "\n" << USAGE << "\n";
        return 2;
      }
      frames = n;
    } else if (!game_dir && !a.starts_with("-")) {
      game_dir = a;
    } else {
      settings_args.push_back(a);
    }
  }
  if (!game_dir || !frames) {
    std::cerr << USAGE << "\n";
    return 2;
  }

  velk::MapEnvironment env;
  const velk::StartupPaths paths = velk::startup_paths(env);
  auto settings = velk::build_command_line(velk::tool_run_settings(paths, env), settings_args);
  if (!settings) {
    std::cerr << settings.error().text;
    return settings.error().exit_status();
  }

  velk::SessionParts parts;
  parts.frame_sink = std::make_unique<velk::testing::CaptureSink>();
  parts.audio_sink = std::make_unique<velk::testing::SilentAudio>();
  // Saves go to the --save-dir folder; without one nothing is written.
  parts.host = std::make_unique<velk::ToolHost>(velk::save_folder(*settings), nullptr, 0,
                                                velk::core::LocalTime{2024, 1, 1, 0, 0, 0});
  parts.storage = std::make_shared<velk::FolderSource>(*game_dir);
  velk::SessionStart start(*settings, std::move(parts));
  std::unique_ptr<velk::core::World> world;
  for (;;) {
    auto r = start.poll();
    if (!r) continue;
    if (!*r) {
      std::cerr << "velk-session: " << r->error() << "\n";
      return 1;
    }
    world = std::move((*r)->world);
    break;
  }

  std::ofstream trace;
  if (trace_path) {
    trace.open(*trace_path);
    if (!trace) {
      std::cerr << "velk-session: cannot write " << *trace_path << "\n";
      return 1;
    }
    world->state.globals.trace.emplace();
  }
  for (std::uint64_t f = 0; f < *frames; ++f) {
    const velk::core::FrameOutcome outcome = world->update_frame();
    if (trace_path) {
      world->trace_frame();
      auto& records = world->state.globals.trace->records;
      if (!records.empty()) trace << "frame=" << f << " " << trace_line(records.back()) << "\n";
      records.clear();
    }
    if (outcome == velk::core::FrameOutcome::ResetToTitle) {
      if (auto r = world->reset_to_title(); !r) {
        std::cerr << "velk-session: reset to the title failed: " << r.error().chain() << "\n";
        return 1;
      }
      continue;
    }
    if (outcome == velk::core::FrameOutcome::Quit) break;
    world->draw_frame();
    world->end_frame();
  }
  // The end of a tool run is the end of a window close: the replay recorded
  // so far goes to its slot when the settings name one and a stage is being
  // played; nothing else is saved in a tool run.
  if (world->options.replay_save && world->state.globals.current_scene == velk::core::SCENE_GAME) {
    velk::core::hand_over_replay(*world);
  }
  world.reset();
  return 0;
}
