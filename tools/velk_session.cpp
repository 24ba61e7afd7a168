// velk-session GAME_DIR --frames N [--trace FILE] [velk settings...]: starts a
// game session on a game folder without a window and runs N logic frames,
// each drawn into a capturing frame sink, with silent sound. It writes the
// draw log the settings ask for and, with --trace, one line per logic frame
// of the frame trace. A reset to the title is carried out; the run ends as a
// window close does. With --save-dir the save folder is that folder; with
// --write-journal DIR every file the session is about to write is first kept
// in DIR as "N-NAME" (N counting from 1), so that a test that kills the run
// knows every version the run could have left. Each change of scene and each
// stage start is printed on standard output as it happens ("frame 300: scene
// 1 -> 2 (game)", "frame 300: stage 1 (shot 0, difficulty 1)"), so that a run
// from the title with an --input script shows the road it took.
#include <bit>
#include <charconv>
#include <cstdint>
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
#include "velk/base/file.hpp"
#include "velk/base/log.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/session/scene_watch.hpp"
#include "velk/core/world/trace.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/silent_audio.hpp"

namespace {

constexpr const char* USAGE =
    "usage: velk-session GAME_DIR --frames N [--trace FILE] [--write-journal DIR] [velk settings...]";

// The tool's host with every write kept in the journal folder before it goes
// to the save folder.
class JournalHost final : public velk::core::GameHost {
 public:
  JournalHost(std::unique_ptr<velk::core::GameHost> inner, std::filesystem::path journal)
      : inner_(std::move(inner)), journal_(std::move(journal)) {}

  velk::core::PolledInput poll_input() override { return inner_->poll_input(); }
  std::uint32_t wall_clock_ms() override { return inner_->wall_clock_ms(); }
  std::int64_t game_clock_ms() override { return inner_->game_clock_ms(); }
  velk::core::LocalTime local_time() override { return inner_->local_time(); }
  std::optional<std::vector<std::uint8_t>> read_save_file(std::string_view path) override {
    return inner_->read_save_file(path);
  }
  void write_file(std::string_view path, std::span<const std::uint8_t> bytes) override {
    const std::string name = std::filesystem::path(path).filename().string();
    if (auto w = velk::base::write_file_synced(journal_ / fmt::format("{}-{}", ++count_, name), bytes); !w) {
      std::cerr << "velk-session: journal: " << w.error().display() << "\n";
    }
    inner_->write_file(path, bytes);
  }
  void create_dir(std::string_view path) override { inner_->create_dir(path); }
  std::vector<std::string> list_dir(std::string_view pattern) override { return inner_->list_dir(pattern); }
  std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) override {
    return inner_->read_file(path);
  }
  std::any as_any() override { return inner_->as_any(); }

 private:
  std::unique_ptr<velk::core::GameHost> inner_;
  std::filesystem::path journal_;
  std::uint32_t count_ = 0;
};

std::string trace_line(const velk::core::TraceRecord& r) {
  // The record keeps the lives as a float's bits in its low half: shown as the number.
  const float lives = std::bit_cast<float>(static_cast<std::uint32_t>(r.lives));
  return fmt::format(
      "game_frame={} demo_frames={} input={} rng={} draws={} scene={} stage={} hold={} score={} lives={} bullets={} "
      "enemies={} flags={:#x}",
      r.game_frame, r.demo_frames, r.input, r.rng_state, r.rng_draws, static_cast<std::int64_t>(r.scene), r.stage_index,
      r.stage_hold, r.score, lives, r.bullet_count, r.enemy_count, r.mode_flags);
}

}  // namespace

int main(int argc, char** argv) {
  velk::base::log::init_from_env();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> game_dir;
  std::optional<std::uint64_t> frames;
  std::optional<std::string> trace_path;
  std::optional<std::string> journal;
  std::vector<std::string> settings_args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--write-journal" && i + 1 < args.size()) {
      journal = args[++i];
    } else if ((a == "--frames" || a == "--trace") && i + 1 < args.size()) {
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
  if (journal) parts.host = std::make_unique<JournalHost>(std::move(parts.host), *journal);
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
  velk::core::SceneWatch scenes;
  for (std::uint64_t f = 0; f < *frames; ++f) {
    const velk::core::FrameOutcome outcome = world->update_frame();
    for (const velk::core::SceneEvent& e : scenes.after_frame(*world)) std::cout << e.text() << "\n";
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
