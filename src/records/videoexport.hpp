// A video export: the records the Replays tab hands to the export thread and
// the status the thread reports back through, the ffmpeg probe, and the
// export's entry point.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/child_process.hpp"
#include "records/wav_writer.hpp"
#include "settings/settings.hpp"
#include "velk/base/error.hpp"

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

// ffmpeg cannot be run.
struct NoFfmpeg {
  std::string program;
  std::string display() const {
    return "ffmpeg not found (" + program +
           "): install ffmpeg or write a PNG sequence + WAV instead (--png-wav DIR)";
  }
  std::string debug() const { return "NoFfmpeg(\"" + program + "\")"; }
};

// The stop the launcher asked for through `cancel`.
struct Cancelled {
  std::string display() const { return "cancelled"; }
  std::string debug() const { return "Cancelled"; }
};

// How an export failed: cancelled, or an error with its chain of causes.
class ExportError {
 public:
  ExportError(Error error) : error_(std::move(error)) {}  // NOLINT: every error converts
  ExportError(Cancelled) : cancelled_(true), error_(Cancelled{}.display()) {}  // NOLINT
  ExportError(const NoFfmpeg& e) : error_(e.display()) {}                      // NOLINT
  explicit ExportError(std::string message) : error_(std::move(message)) {}

  bool cancelled() const { return cancelled_; }
  const Error& error() const { return error_; }
  // The status's text: empty for a cancel, else the message and its causes
  // joined by ": ".
  std::string status_text() const { return cancelled_ ? std::string() : error_.chain(); }

 private:
  bool cancelled_ = false;
  Error error_;
};

using ExportClock = std::function<std::chrono::steady_clock::time_point()>;

// Where a frame loop's time went, in seconds (kept only when asked for).
struct ExportTimings {
  double logic = 0;    // the game's update, draw and submit
  double picture = 0;  // rendering the picture out and reading it back
  double mixing = 0;   // the mixer's frame of sound
  double writes = 0;   // waiting for the writer to take the frame
  double writer = 0;   // the writer's own thread: the picture into the pipe or PNG, the sound into the WAV file
};

// What the worker reports progress through.
struct ProgressReporter {
  std::shared_ptr<SharedExportStatus> status;
  std::chrono::steady_clock::time_point last_repaint;
  RepaintRequest ui;
  ExportClock now = &std::chrono::steady_clock::now;
  std::shared_ptr<ExportTimings> timings;  // none: not measured
};

// Stores the progress (the outcome stays) and asks for a repaint when at
// least 100 ms passed since the last one asked for.
void set_export_status(ProgressReporter& reporter, const ExportProgress& progress);

// The thread that drains ffmpeg's error output while frames are written.
struct StderrReader {
  std::shared_ptr<std::string> text = std::make_shared<std::string>();
  std::jthread thread;
  // Waits for the end of the stream; what was read, decoded lossily.
  std::string join();
};

// The output the job prepares and lends to the worker for the frame loop.
struct VideoSink {
  ChildProcess ffmpeg;  // its standard input is the picture stream
  StderrReader reader;
  std::filesystem::path temp_video, temp_audio, output;
  std::vector<std::uint8_t> rgb;  // one frame of packed RGB, reused
  std::optional<WavWriter> wav;
};
struct PngWavSink {
  std::filesystem::path folder;
  std::optional<WavWriter> wav;
};
using ExportSink = std::variant<VideoSink, PngWavSink>;

// Whether the program runs with the one argument "-version" (found on PATH,
// standard streams connected to nothing) and exits with status 0.
bool probe_ffmpeg(std::string_view program);

// Runs the whole export on the calling thread and stores its outcome in the
// job's status before it returns, then asks for a repaint.
void start_video_export(VideoExportJob job);

}  // namespace velk
