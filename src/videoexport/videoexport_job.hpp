// The video export job's parts: the checks before anything starts, the two
// ffmpeg command lines, the temporary files beside the output, the error
// reader, the writes of one frame's picture and sound into the sink, and the
// job itself with the frame loop handed in (tests run it with their own).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "records/videoexport.hpp"
#include "velk/render/image.hpp"

namespace velk {

// The frame loop: the job, its options, the game folder, the picture size,
// the sink, the cancel flag and the progress reporter.
using ExportWorker = std::function<Expected<ExportSummary, ExportError>(
    const VideoExportJob& job, const VideoExportOptions& options, const std::filesystem::path& game_dir,
    std::uint32_t width, std::uint32_t height, ExportSink& sink, const std::atomic<bool>& cancel,
    ProgressReporter& reporter)>;

// Starts a thread for the body; may throw std::system_error.
using ExportThreadStart = std::function<std::jthread(std::function<void()>)>;
ExportThreadStart default_thread_start();

struct ExportRunner {
  ExportWorker worker;
  ExportThreadStart start_thread = default_thread_start();
};

// The whole job on the calling thread with the runner's frame loop; ends by
// storing the final status and asking for a repaint.
void run_video_export(VideoExportJob job, const ExportRunner& runner);

// The output's extension lower-cased in ASCII (invalid UTF-8 replaced), or
// none when its last component is no file name or the name has none.
std::optional<std::string> output_extension(const std::filesystem::path& output);

// ".{name}{suffix}" in the output's folder: /home/u/run.mp4 with ".video.mkv"
// gives /home/u/.run.mp4.video.mkv.
std::filesystem::path sibling_temp_path(const std::filesystem::path& output, std::string_view suffix);

// The last six lines, joined by "\n" (a "\r" before a line break and the
// final line break are no part of a line).
std::string stderr_tail(std::string_view text);

// The reader of ffmpeg's error output, started on its own thread.
Expected<StderrReader, Error> spawn_stderr_reader(UniqueFd pipe, const ExportThreadStart& start_thread);

// The picture pass: raw RGB frames on standard input into the temporary video.
std::vector<std::string> picture_pass_arguments(const VideoExportOptions& options, std::uint32_t width,
                                                std::uint32_t height, const std::filesystem::path& temp_video);
// The mux of the temporary video and sound into the output.
std::vector<std::string> mux_arguments(const std::string& program, const std::filesystem::path& temp_video,
                                       const std::filesystem::path& temp_audio, const std::filesystem::path& output);

// The RGB bytes of RGBA pixels (the alpha byte dropped), for as many whole
// pixels as both hold.
void pack_rgb(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> rgb);

// One frame's picture into the sink: packed RGB down ffmpeg's input pipe, or
// "{index:06}.png" in the folder.
Expected<void, ExportError> write_frame_picture(ExportSink& sink, const render::RgbaImage& picture,
                                                std::uint64_t index);
// One frame's sound (interleaved stereo floats) into the sink's WAV writer;
// `scratch` is reused for the 16-bit samples.
Expected<void, ExportError> write_frame_sound(ExportSink& sink, std::span<const float> samples,
                                              std::vector<std::int16_t>& scratch);

}  // namespace velk
