// A video export: the records the Replays tab hands to the export thread and
// the status the thread reports back through, the ffmpeg probe, and the
// export's entry point.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "settings/settings.hpp"

namespace velk {

// Where the pictures and the sound go: one video file (".mp4" or ".mkv"), or
// a folder of one PNG per frame and "audio.wav".
struct VideoFile {
  std::filesystem::path path;
  bool operator==(const VideoFile&) const = default;
};
struct PngWav {
  std::filesystem::path folder;
  bool operator==(const PngWav&) const = default;
};
using ExportOutput = std::variant<VideoFile, PngWav>;

// The replay to export: a file, or one of the game data's demo replays
// ("demorpy{n}.rpy").
struct ReplayFileSource {
  std::filesystem::path path;
  bool operator==(const ReplayFileSource&) const = default;
};
struct DemoReplaySource {
  std::uint32_t number = 0;
  bool operator==(const DemoReplaySource&) const = default;
};
using ReplaySource = std::variant<ReplayFileSource, DemoReplaySource>;

struct VideoExportOptions {
  ExportOutput output;
  ReplaySource replay;
  std::string program = "ffmpeg";  // looked up on PATH
  std::string preset = "fast";     // the encoder preset
  std::uint32_t crf = 18;          // the encoder's constant quality
  std::uint32_t audio_rate = 44100;
  std::uint32_t scale = 1;         // picture size over 640×480, 1..3
  std::uint8_t hitboxes = 0;       // 0 off, 1 player, 2 all
  std::optional<std::uint8_t> input_display;  // corner 0..3 (top-left, top-right, bottom-left, bottom-right)
  std::optional<std::uint8_t> stage;          // one stage slot 0..8 alone; none: all stages
  std::uint64_t skip_frames = 0;              // exported frames dropped at the start
  std::optional<std::uint64_t> last_frame;    // the last frame considered; none: to the end

  VideoExportOptions(ReplaySource replay_source, ExportOutput out)
      : output(std::move(out)), replay(std::move(replay_source)) {}
  bool operator==(const VideoExportOptions&) const = default;
};

// The export's progress: frames written, frames expected (an estimate) and
// the stage slot being played.
struct ExportProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t stage = 0;
  bool operator==(const ExportProgress&) const = default;
};

// What a finished export wrote.
struct ExportSummary {
  std::uint64_t frames = 0;
  std::uint64_t audio_frames = 0;  // stereo sample frames
  std::uint32_t width = 0, height = 0;
  std::uint64_t steps = 0;  // logic frames the headless game ran
  std::uint32_t audio_rate = 0;
  bool operator==(const ExportSummary&) const = default;
};

struct ExportStatus {
  struct Running {
    bool operator==(const Running&) const = default;
  };
  struct Done {
    ExportSummary summary;
    bool operator==(const Done&) const = default;
  };
  // An empty message: the export stopped because it was cancelled.
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Running, Done, Failed> outcome;
  ExportProgress progress;  // written only while running
  bool operator==(const ExportStatus&) const = default;
};

// The status shared by the export thread and the launcher; the lock is held
// only to copy a value in or out.
class SharedExportStatus {
 public:
  ExportStatus get() const {
    std::lock_guard lock(mutex_);
    return status_;
  }
  void set_progress(const ExportProgress& progress) {
    std::lock_guard lock(mutex_);
    status_.progress = progress;
  }
  void finish(std::variant<ExportStatus::Running, ExportStatus::Done, ExportStatus::Failed> outcome) {
    std::lock_guard lock(mutex_);
    status_.outcome = std::move(outcome);
  }

 private:
  mutable std::mutex mutex_;
  ExportStatus status_;
};

// Asks the launcher's window for a repaint; callable from any thread.
using RepaintRequest = std::function<void()>;

// Everything the export thread receives.
struct VideoExportJob {
  Settings settings;  // taken when the export was started
  VideoExportOptions options;
  std::shared_ptr<std::atomic<bool>> cancel;  // set by the launcher only
  std::shared_ptr<SharedExportStatus> status;
  RepaintRequest ui;
};

// Whether the program runs with the one argument "-version" (found on PATH,
// standard streams connected to nothing) and exits with status 0.
bool probe_ffmpeg(std::string_view program);

// Runs the whole export on the calling thread and stores its outcome in the
// job's status before it returns, then asks for a repaint.
void start_video_export(VideoExportJob job);

}  // namespace velk
