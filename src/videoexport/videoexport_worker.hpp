// The video export's frame loop: a second, headless game (a renderer on a
// device without a window, an audio engine that never opens a device, a tool
// host without a file root) plays the replay as fast as it can; every frame
// in play is read back, with the chosen overlays, and goes with exactly one
// frame's worth of sound into the export's sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "records/videoexport.hpp"
#include "velk/formats/replay.hpp"

namespace velk {

// The stereo sample frames logic frame `step` carries at `rate` Hz: over any
// 60 frames in a row exactly `rate`.
std::uint64_t frame_sample_count(std::uint32_t rate, std::uint64_t step);

// The frames the progress reports expect: the chosen stage's frame count (or
// every stage's), cut after `last_frame`, less the skipped frames. An error
// text when the chosen stage is not in the replay.
Expected<std::uint64_t, std::string> frame_budget(const formats::Replay& replay, const VideoExportOptions& options);

enum class FrameStep : std::uint8_t { Start, Count, Finish, Wait };
// What one logic frame is to the export: `in_play` (the game scene with the
// replay playing), `game_ends` (the frame's update ended the game), whether
// the export has started, the chosen stage and the one being played.
FrameStep decide_frame(bool in_play, bool game_ends, bool started, std::optional<std::uint8_t> stage,
                       std::uint64_t current_stage);

// A started or counted frame is written from `skip_frames` on.
inline bool frame_is_written(std::uint64_t index, std::uint64_t skip_frames) { return index >= skip_frames; }

// The largest replay file read (16 MiB).
inline constexpr std::uint64_t MAX_REPLAY_FILE_BYTES = 16u << 20;

// The frame loop on the calling thread; the headless game lives and dies on it.
Expected<ExportSummary, ExportError> export_worker(const VideoExportJob& job, const VideoExportOptions& options,
                                                   const std::filesystem::path& game_dir, std::uint32_t width,
                                                   std::uint32_t height, ExportSink& sink,
                                                   const std::atomic<bool>& cancel, ProgressReporter& reporter);

}  // namespace velk
