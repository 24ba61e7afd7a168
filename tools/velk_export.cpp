// velk-export GAME_DIR REPLAY (OUT | --png-wav DIR) [--scale N] [--hitboxes M]
// [--inputs CORNER] [--stage SLOT] [--skip N] [--last N] [--audio-rate HZ]
// [--crf N] [--preset P] [--program NAME]: exports a replay as a video file
// through ffmpeg (OUT ending in .mp4 or .mkv), or as one PNG per frame and
// "audio.wav" in DIR, with the headless game the Replays tab's export runs.
// REPLAY is a replay file or "demoN", one of the game data's demos. The
// settings are the built-in ones with the VELK_ variables over them.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/startup.hpp"
#include "records/videoexport.hpp"
#include "velk/base/log.hpp"
#include "velk/core/session/supervisor.hpp"

namespace {

constexpr const char* USAGE =
    "usage: velk-export GAME_DIR REPLAY (OUT | --png-wav DIR) [--scale N] [--hitboxes M] [--inputs CORNER] "
    "[--stage SLOT] [--skip N] [--last N] [--audio-rate HZ] [--crf N] [--preset P] [--program NAME]\n"
    "  REPLAY: a replay file or demoN; M: off, player or all (0..2); CORNER: top-left, top-right, bottom-left or "
    "bottom-right (0..3); SLOT: a stage slot 0..8";

// A signal handler takes no context of its own, so the flag is reached through this global. It is
// null except while main has an export to cancel.
std::atomic<bool>* g_cancel = nullptr;

// Does no more than set an atomic flag, since little else is allowed in a signal handler. The
// process is not ended here; the export holds the same flag and main reports how it ended.
extern "C" void on_interrupt(int) {
  if (g_cancel != nullptr) g_cancel->store(true);
}

// Takes plain decimal digits only: no sign, space or empty text. The limit of 19 digits rules out
// overflow, as the largest such number, 9999999999999999999, is still below 2^64.
std::optional<std::uint64_t> number(const std::string& text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// A name from the list or its index.
std::optional<std::uint8_t> choice(const std::string& text, std::initializer_list<const char*> names) {
  // Names are tried first, then the text as an index below the length of the list. For off,
  // player, all: "player" gives 1, "2" gives 2 and "3" gives nothing.
  std::uint8_t i = 0;
  for (const char* n : names) {
    if (text == n) return i;
    ++i;
  }
  if (auto n = number(text); n && *n < names.size()) return static_cast<std::uint8_t>(*n);
  return std::nullopt;
}

// An empty `why` prints the usage text alone. The returned 2 is the exit status for a wrong
// command line, against 1 for an export that failed.
int usage(const std::string& why) {
  if (!why.empty()) std::cerr << "velk-export: " << why << "\n";
  std::cerr << USAGE << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  velk::base::log::init_from_env();
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> positional;
  std::optional<std::string> png_wav;
  std::optional<std::uint32_t> scale, audio_rate, crf;
  std::optional<std::uint8_t> hitboxes, inputs, stage;
  std::optional<std::uint64_t> skip, last;
  std::optional<std::string> preset, program;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!a.starts_with("--") || a == "-") {
      positional.push_back(a);
      continue;
    }
    // Each option takes a value, so this is tested before the option's name is looked at. The next
    // argument is taken as the value even if it starts with dashes.
    if (i + 1 >= args.size()) return usage(a + ": a value is missing");
    const std::string& v = args[++i];
    // Refuses what does not fit in 32 bits instead of letting the cast cut it: 4294967296 would
    // otherwise become 0. `into` is written only on success.
    const auto num32 = [&](std::optional<std::uint32_t>& into) {
      auto n = number(v);
      if (!n || *n > 0xFFFF'FFFFu) return false;
      into = static_cast<std::uint32_t>(*n);
      return true;
    };
    bool ok = true;
    if (a == "--png-wav") {
      png_wav = v;
    } else if (a == "--scale") {
      ok = num32(scale);
    } else if (a == "--audio-rate") {
      ok = num32(audio_rate);
    } else if (a == "--crf") {
      ok = num32(crf);
    } else if (a == "--hitboxes") {
      hitboxes = choice(v, {"off", "player", "all"});
      ok = hitboxes.has_value();
    } else if (a == "--inputs") {
      inputs = choice(v, {"top-left", "top-right", "bottom-left", "bottom-right"});
      ok = inputs.has_value();
    } else if (a == "--stage") {
      // `stage` stays empty unless the number is a slot from 0 to 8, and `ok` carries the refusal
      // to the shared message below the chain.
      auto n = number(v);
      ok = n && *n <= 8;
      if (ok) stage = static_cast<std::uint8_t>(*n);
    } else if (a == "--skip") {
      skip = number(v);
      ok = skip.has_value();
    } else if (a == "--last") {
      last = number(v);
      ok = last.has_value();
    } else if (a == "--preset") {
      preset = v;
    } else if (a == "--program") {
      program = v;
    } else {
      return usage("unknown option " + a);
    }
    if (!ok) return usage(a + ": not a valid value: " + v);
  }
  // The folder of --png-wav takes the place of OUT, so giving both, or neither, is a usage error.
  if (positional.size() != (png_wav ? 2u : 3u)) return usage("");

  velk::ReplaySource replay = velk::ReplayFileSource{positional[1]};
  // As the replay setting reads it: "demo" and a number names a demo.
  if (positional[1].size() >= 4 && positional[1].starts_with("demo")) {
    // Whatever starts with "demo" comes here and is not tried as a file, so "demo1" passes on "1".
    // A replay file with such a name can be given with a folder before it, as in ./demo1.
    auto n = velk::core::demo_replay_number(std::string_view(positional[1]).substr(4));
    if (!n) return usage(positional[1] + ": not a demo number");
    replay = velk::DemoReplaySource{*n};
  }
  // Both arms are wrapped in ExportOutput because the two arms of a conditional need a common
  // type.
  velk::ExportOutput output = png_wav ? velk::ExportOutput(velk::PngWav{*png_wav})
                                      : velk::ExportOutput(velk::VideoFile{positional[2]});
  velk::VideoExportOptions options(replay, output);
  // Options that were not given keep the defaults of VideoExportOptions. The three assigned
  // without a test are optional there as well, so an empty value passes on "not given".
  if (scale) options.scale = *scale;
  if (audio_rate) options.audio_rate = *audio_rate;
  if (crf) options.crf = *crf;
  if (hitboxes) options.hitboxes = *hitboxes;
  options.input_display = inputs;
  options.stage = stage;
  if (skip) options.skip_frames = *skip;
  options.last_frame = last;
  if (preset) options.preset = *preset;
  if (program) options.program = *program;

  velk::ProcessEnvironment env;
  velk::Settings settings = velk::tool_run_settings(velk::startup_paths(env), env);
  if (auto r = settings.set_by_key(velk::SettingSource::CommandLine, "game_dir", positional[0]); !r) {
    return usage(r.error());
  }

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Set before the handler is installed, so an early interrupt already finds the flag. The pointer
  // does not own it; `cancel` keeps it alive until main ends.
  g_cancel = cancel.get();
  // Zeroed flags mean no SA_RESTART, so a blocking system call that the signal interrupts may
  // return early instead of being resumed.
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);

  auto status = std::make_shared<velk::SharedExportStatus>();
  // Prints only while the export is running; the outcome is left to the end of main. The total is
  // an estimate and is raised to the frames done when they pass it: 620 done of 600 prints "620 of
  // about 620". Stages count from 0 inside and from 1 in the text.
  const auto progress_line = [status] {
    const velk::ExportStatus s = status->get();
    if (!std::holds_alternative<velk::ExportStatus::Running>(s.outcome)) return;
    std::cerr << fmt::format("velk-export: frame {} of about {} (stage {})\n", s.progress.done,
                             std::max(s.progress.total, s.progress.done), s.progress.stage + 1);
  };
  // The status is read as final right after this call, so it has to return only once the export
  // has ended.
  velk::start_video_export(velk::VideoExportJob{settings, options, cancel, status, progress_line});
  // From here on an interrupt finds null and does nothing, so it cannot disturb the report.
  g_cancel = nullptr;
  const velk::ExportStatus end = status->get();
  if (const auto* done = std::get_if<velk::ExportStatus::Done>(&end.outcome)) {
    const velk::ExportSummary& s = done->summary;
    // The summary is the only thing main itself prints to stdout; progress and errors go to
    // stderr, so a script can capture this line alone.
    std::cout << fmt::format("frames={} audio_frames={} size={}x{} steps={} audio_rate={}\n", s.frames,
                             s.audio_frames, s.width, s.height, s.steps, s.audio_rate);
    return 0;
  }
  // Anything but Done must be Failed here, since std::get throws on another alternative. An empty
  // message stands for a cancelled export.
  const auto& failed = std::get<velk::ExportStatus::Failed>(end.outcome);
  std::cerr << "velk-export: " << (failed.message.empty() ? "cancelled" : failed.message) << "\n";
  return 1;
}
