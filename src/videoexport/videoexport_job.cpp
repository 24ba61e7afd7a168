/*
 * Runs one video export from its options to a final status. run_video_export calls run_job, which
 * checks the options and picks an output: numbered PNG files with a WAV, or a video file made in
 * two ffmpeg passes. In both cases the runner's worker makes the frames, and write_frame_picture
 * and write_frame_sound put them into the ExportSink. For a video file the first pass encodes raw
 * frames from a pipe into a temporary file, and the second joins it with the temporary WAV, which
 * must be finalized by then.
 */
#include "videoexport_job.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "app/screenshot.hpp"
#include "velk/base/text.hpp"

namespace velk {

namespace fs = std::filesystem;

namespace {

// SIGPIPE is blocked on the export thread, so a write into the pipe of an
// ffmpeg that stopped fails with EPIPE instead of ending the program. A
// pending one is taken before the old mask comes back.
class BlockSigpipe {
 public:
  BlockSigpipe() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~BlockSigpipe() {
    const timespec zero{0, 0};
    // The zero timeout makes this a poll: it yields SIGPIPE while one is pending and fails at once
    // when none is, which ends the loop.
    while (sigtimedwait(&set_, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  BlockSigpipe(const BlockSigpipe&) = delete;
  BlockSigpipe& operator=(const BlockSigpipe&) = delete;

 private:
  sigset_t set_, old_;
};

Error fs_error(const fs::path& path, const std::error_code& ec) {
  return Error(path.string(), Error(os_error_text(ec.value())));
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  // The error_code overload does not throw, and its result is dropped so that a failed clean-up
  // cannot replace the export's own outcome.
  fs::remove(path, ec);
}

Expected<void, Error> create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Only the error code tells failure: create_directories also returns false when the folder is
  // already there.
  if (ec) return fail(fs_error(folder, ec));
  return {};
}

// Ends the picture pass at once: its input closed, the process killed and
// reaped, the error reader joined (ffmpeg's end closes its error output).
void stop_ffmpeg(VideoSink& sink) {
  sink.ffmpeg.close_stdin();
  (void)sink.ffmpeg.kill();
  (void)sink.ffmpeg.wait();
  (void)sink.reader.join();
}

// How much further the encoder steps back behind the export thread. The
// software renderer's threads meet at the end of every frame, so one of them
// kept off its core by an encoder thread holds the whole frame back; the
// encoder has frames queued in its pipe and catches up in the gaps.
constexpr int ENCODER_NICENESS = 5;
// The picture pipe holds half a frame at scale 1, so that a frame goes
// across in two hand-overs between the writer and ffmpeg rather than in
// fifteen; less than a frame, so that no frame is taken before ffmpeg reads.
constexpr int PICTURE_PIPE_BYTES = 1 << 19;

// Lowers the encoder's priority and widens its input pipe; either may be
// refused (a limit of the system's), and the export runs as it is then. The
// niceness is set before ffmpeg starts its threads, which inherit it.
void tune_picture_pass(ChildProcess& ffmpeg) {
  // getpriority may return -1 as a real niceness, so errno, cleared beforehand, is the only sign
  // of an error. The sum stops at 19, the weakest priority: 0 becomes 5, and 17 becomes 19.
  errno = 0;
  const int own = getpriority(PRIO_PROCESS, 0);
  if (errno == 0) {
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(ffmpeg.pid()), std::min(own + ENCODER_NICENESS, 19));
  }
  // A frame at scale 1 is 640 * 480 * 3 = 921,600 bytes and the pipe asked for holds 524,288,
  // hence the two hand-overs.
  if (const UniqueFd& input = ffmpeg.stdin_pipe()) (void)fcntl(input.get(), F_SETPIPE_SZ, PICTURE_PIPE_BYTES);
}

using JobResult = Expected<ExportSummary, ExportError>;

JobResult run_png_wav(const VideoExportJob& job, const PngWav& out, const fs::path& game_dir, std::uint32_t w,
                      std::uint32_t h, ProgressReporter& reporter, const ExportRunner& runner) {
  if (auto r = create_folders(out.folder); !r) return fail(ExportError(r.error()));
  auto wav = WavWriter::create(out.folder / "audio.wav", job.options.audio_rate);
  if (!wav) return fail(ExportError(wav.error()));
  ExportSink sink = PngWavSink{out.folder, std::move(*wav)};
  auto result = runner.worker(job, job.options, game_dir, w, h, sink, *job.cancel, reporter);
  auto& png = std::get<PngWavSink>(sink);
  if (!result) {
    // The WAV is closed properly after a failure too, so the sound made so far stays readable
    // beside the pictures. An error in doing so is dropped in favour of the worker's.
    if (png.wav) (void)png.wav->finalize();
    return result;
  }
  if (png.wav) {
    if (auto r = png.wav->finalize(); !r) return fail(ExportError(r.error()));
  }
  return result;
}

// The extension and ffmpeg itself are checked before a folder or file is made, so a wrong name or
// a missing program leaves nothing behind. The temporary files lie beside the output, and the
// output path is first written by the mux step.
JobResult run_video_file(const VideoExportJob& job, const VideoFile& out, const fs::path& game_dir, std::uint32_t w,
                         std::uint32_t h, ProgressReporter& reporter, const ExportRunner& runner) {
  const VideoExportOptions& o = job.options;
  const std::optional<std::string> ext = output_extension(out.path);
  if (!ext || (*ext != "mp4" && *ext != "mkv")) {
    return fail(ExportError(fmt::format("{}: the video file must end in .mp4 or .mkv", out.path.string())));
  }
  if (!probe_ffmpeg(o.program)) return fail(ExportError(NoFfmpeg{o.program}));
  if (const fs::path parent = out.path.parent_path(); !parent.empty()) {
    if (auto r = create_folders(parent); !r) return fail(ExportError(r.error()));
  }
  const fs::path temp_video = sibling_temp_path(out.path, ".video.mkv");
  const fs::path temp_audio = sibling_temp_path(out.path, ".audio.wav");

  const std::vector<std::string> picture_args = picture_pass_arguments(o, w, h, temp_video);
  auto ffmpeg = ChildProcess::spawn(picture_args, {Stdio::Pipe, Stdio::Null, Stdio::Pipe});
  if (!ffmpeg) return fail(ExportError(NoFfmpeg{o.program}));
  tune_picture_pass(*ffmpeg);
  // The reader must run before frames are sent. If nobody emptied the error pipe, ffmpeg could
  // block on a full one and stop reading its input, and the export thread would then block on the
  // picture pipe.
  auto reader = spawn_stderr_reader(ffmpeg->take_stderr(), runner.start_thread);
  if (!reader) {
    ffmpeg->close_stdin();
    (void)ffmpeg->kill();
    (void)ffmpeg->wait();
    return fail(ExportError(reader.error()));
  }
  auto wav = WavWriter::create(temp_audio, o.audio_rate);
  if (!wav) {
    ffmpeg->close_stdin();
    (void)ffmpeg->kill();
    (void)ffmpeg->wait();
    (void)reader->join();
    // ffmpeg is already running here and may have created its output file.
    remove_quietly(temp_video);
    return fail(ExportError(wav.error()));
  }
  // The process, the reader and the WAV move into the sink, so from here on they are reached
  // through `video` and no longer through the locals. The RGB buffer is sized for one whole frame,
  // computed in size_t.
  ExportSink sink = VideoSink{std::move(*ffmpeg), std::move(*reader), temp_video, temp_audio, out.path,
                              std::vector<std::uint8_t>(std::size_t{w} * h * 3, 0), std::move(*wav)};
  auto& video = std::get<VideoSink>(sink);

  auto result = runner.worker(job, o, game_dir, w, h, sink, *job.cancel, reporter);
  if (!result) {
    // ffmpeg is ended and the WAV closed before the removals, so that neither is still writing to
    // a file being deleted.
    stop_ffmpeg(video);
    video.wav.reset();
    remove_quietly(temp_video);
    remove_quietly(temp_audio);
    return result;
  }

  // Closing the input is how ffmpeg learns that the last frame has come. Waiting with the pipe
  // still open would never end.
  video.ffmpeg.close_stdin();
  auto status = video.ffmpeg.wait();
  if (!status) {
    (void)video.ffmpeg.kill();
    return fail(ExportError(Error("failed to wait for ffmpeg", Error(os_error_text(status.error())))));
  }
  const std::string errors = video.reader.join();
  // The mux step reads this file, so it has to be complete and closed before ffmpeg opens it.
  if (auto r = video.wav->finalize(); !r) return fail(ExportError(r.error()));
  video.wav.reset();

  // From here a failure replaces the outcome instead of returning, so that both temporary files
  // are removed on the one way out.
  JobResult outcome = result;
  if (!status->success()) {
    outcome = fail(ExportError(fmt::format("ffmpeg failed ({}):\n{}", status->display(), stderr_tail(errors))));
  } else {
    auto mux = run_collected(mux_arguments(o.program, temp_video, temp_audio, out.path));
    if (!mux) {
      outcome = fail(ExportError(NoFfmpeg{o.program}));
    } else if (!mux->status.success()) {
      // A failed mux can leave a partly written output, which must not pass for a finished video.
      remove_quietly(out.path);
      outcome = fail(ExportError(fmt::format("ffmpeg mux failed ({}):\n{}", mux->status.display(),
                                             stderr_tail(base::utf8_lossy(mux->err)))));
    }
  }
  remove_quietly(temp_video);
  remove_quietly(temp_audio);
  return outcome;
}

// Rejects options out of range before any work starts. The frame size follows from the scale, from
// 640x480 at 1 to 1920x1440 at 3. The caller must have set job.cancel, because both output paths
// dereference it.
JobResult run_job(const VideoExportJob& job, ProgressReporter& reporter, const ExportRunner& runner) {
  const VideoExportOptions& o = job.options;
  if (o.scale < 1 || o.scale > 3) return fail(ExportError(std::string("scale must be 1, 2 or 3")));
  if (o.audio_rate < 8000 || o.audio_rate > 192000) return fail(ExportError(std::string("audio rate 8000–192000 Hz")));
  if (!job.settings.game_dir) return fail(ExportError(std::string("no game folder set")));
  const fs::path game_dir = *job.settings.game_dir;
  const std::uint32_t w = 640 * o.scale, h = 480 * o.scale;
  if (const auto* png = std::get_if<PngWav>(&o.output)) return run_png_wav(job, *png, game_dir, w, h, reporter, runner);
  return run_video_file(job, std::get<VideoFile>(o.output), game_dir, w, h, reporter, runner);
}

}  // namespace

ExportThreadStart default_thread_start() {
  // The jthread constructor throws std::system_error when no thread can be had, which
  // spawn_stderr_reader turns into an Error.
  return [](std::function<void()> body) { return std::jthread(std::move(body)); };
}

void run_video_export(VideoExportJob job, const ExportRunner& runner) {
  // Declared first, so that it is destroyed after the reporter and the result, and SIGPIPE stays
  // blocked for the whole of run_job.
  BlockSigpipe sigpipe;
  if (!job.cancel) job.cancel = std::make_shared<std::atomic<bool>>(false);
  ProgressReporter reporter{job.status, {}, job.ui, &std::chrono::steady_clock::now, nullptr};
  reporter.last_repaint = reporter.now();
  const JobResult result = run_job(job, reporter, runner);
  if (job.status) {
    if (result) {
      job.status->finish(ExportStatus::Done{*result});
    } else {
      job.status->finish(ExportStatus::Failed{result.error().status_text()});
    }
  }
  // Called after the status is final, so that a repaint it causes finds Done or Failed.
  if (job.ui) job.ui();
}

// Gives the text after the last dot with ASCII letters in lower case: "clip.MP4" gives "mp4" and
// "a.b.mkv" gives "mkv". A name whose only dot comes first, such as ".mkv", has no extension,
// while "clip." has an empty one.
std::optional<std::string> output_extension(const fs::path& output) {
  const std::string name = output.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = base::utf8_lossy(std::string_view(name).substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Keeps the output's folder and whole file name: "out/clip.mp4" with ".video.mkv" becomes
// "out/.clip.mp4.video.mkv". An output without a usable file name leaves just the dot and the
// suffix.
fs::path sibling_temp_path(const fs::path& output, std::string_view suffix) {
  const fs::path name = output.filename();
  const std::string file = name.empty() || name == "." || name == ".." ? std::string() : name.string();
  return output.parent_path() / ("." + file + std::string(suffix));
}

// Keeps the last six lines at most, so of eight lines the first two go. A newline at the very end
// adds no empty line, and a '\r' is dropped only in front of a '\n'. The views point into `text`
// until they are joined.
std::string stderr_tail(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  const std::size_t from = lines.size() > 6 ? lines.size() - 6 : 0;
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

Expected<StderrReader, Error> spawn_stderr_reader(UniqueFd pipe, const ExportThreadStart& start_thread) {
  StderrReader reader;
  // std::function needs a closure that can be copied, so the descriptor is held by a shared
  // pointer and still has one owner. The text is shared with the returned reader in the same way,
  // and is complete only once the thread has been joined.
  auto fd = std::make_shared<UniqueFd>(std::move(pipe));
  try {
    reader.thread = start_thread([fd, text = reader.text] {
      // ffmpeg's words are not always UTF-8: they are decoded lossily, as
      // the mux step's are.
      *text = base::utf8_lossy(read_to_end(fd->get(), std::size_t{1} << 20));
      fd->reset();
    });
  } catch (const std::system_error& e) {
    return fail(Error("failed to spawn thread", Error(os_error_text(e.code().value()))));
  }
  return reader;
}

// Raw video has no header, so the size, pixel format and rate ahead of "-i" must match what
// write_frame_picture sends: width * height * 3 bytes a frame. The scale filter converts to
// limited-range BT.709, and the colour options after it label the stream the same way. If the two
// differed, players would show wrong colours.
std::vector<std::string> picture_pass_arguments(const VideoExportOptions& o, std::uint32_t width,
                                                std::uint32_t height, const fs::path& temp_video) {
  return {o.program,
          "-hide_banner",
          "-loglevel",
          "error",
          "-y",
          "-f",
          "rawvideo",
          "-pix_fmt",
          "rgb24",
          "-s",
          fmt::format("{}x{}", width, height),
          "-r",
          "60",
          "-i",
          "-",
          "-c:v",
          "libx264",
          "-preset",
          o.preset,
          "-crf",
          std::to_string(o.crf),
          "-pix_fmt",
          "yuv420p",
          "-vf",
          "scale=out_color_matrix=bt709:out_range=tv",
          "-colorspace",
          "bt709",
          "-color_primaries",
          "bt709",
          "-color_trc",
          "bt709",
          "-color_range",
          "tv",
          temp_video.string()};
}

// Takes the picture from the first input and the sound from the second. The video stream is copied
// without a second encoding, and only the sound is encoded, to AAC.
std::vector<std::string> mux_arguments(const std::string& program, const fs::path& temp_video,
                                       const fs::path& temp_audio, const fs::path& output) {
  std::vector<std::string> args = {program, "-hide_banner", "-loglevel", "error", "-y",     "-i",   temp_video.string(),
                                   "-i",    temp_audio.string(), "-map", "0:v", "-map", "1:a", "-c:v", "copy",
                                   "-c:a",  "aac",         "-b:a", "192k"};
  // faststart moves an MP4's index to the front of the file, so that playback can begin before the
  // whole file has been loaded.
  if (output_extension(output) == "mp4") {
    args.push_back("-movflags");
    args.push_back("+faststart");
  }
  args.push_back(output.string());
  return args;
}

void pack_rgb(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> rgb) {
  // The smaller buffer decides, and an incomplete pixel at the end of either is left out.
  const std::size_t pixels = std::min(rgba.size() / 4, rgb.size() / 3);
  const std::uint8_t* src = rgba.data();
  std::uint8_t* dst = rgb.data();
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four pixels at a time: four words in, three out.
    for (; i + 4 <= pixels; i += 4, src += 16, dst += 12) {
      std::uint32_t p[4];
      std::memcpy(p, src, sizeof p);
      // Each word has its alpha in the top byte, which is masked off or shifted out, and the next
      // pixel's bytes fill the gap. Input bytes 1 to 16 give 1 2 3 5, then 6 7 9 10, then 11 13 14
      // 15.
      const std::uint32_t packed[3] = {(p[0] & 0xFFFFFFu) | (p[1] << 24), ((p[1] >> 8) & 0xFFFFu) | (p[2] << 16),
                                       ((p[2] >> 16) & 0xFFu) | (p[3] << 8)};
      std::memcpy(dst, packed, sizeof packed);
    }
  }
  // Handles the up to three pixels left over from the groups of four, or all of them on a
  // big-endian machine.
  for (; i < pixels; ++i, src += 4, dst += 3) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
  }
}

Expected<void, ExportError> write_frame_picture(ExportSink& sink, const render::RgbaImage& picture,
                                                std::uint64_t index) {
  if (auto* video = std::get_if<VideoSink>(&sink)) {
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    if (picture.pixels.size() < pixels * 4) return fail(ExportError(std::string("frame pixels missing")));
    // The buffer only grows, so it may be larger than the frame. The write below therefore takes
    // exactly pixels * 3 bytes, since extra ones would shift every later frame in the raw stream.
    if (video->rgb.size() < pixels * 3) video->rgb.resize(pixels * 3);
    pack_rgb(std::span(picture.pixels.data(), pixels * 4), video->rgb);
    UniqueFd& input = video->ffmpeg.stdin_pipe();
    if (!input) return fail(ExportError(std::string("ffmpeg input closed")));
    if (auto r = write_all(input.get(), std::span(video->rgb.data(), pixels * 3)); !r) {
      // An error of 0 means that the write stopped short without a system error, so there is no
      // system text to show.
      const std::string cause = r.error() == 0 ? "failed to write whole buffer" : os_error_text(r.error());
      return fail(ExportError(Error("ffmpeg stopped taking frames", Error(cause))));
    }
    return {};
  }
  auto& png = std::get<PngWavSink>(sink);
  // Padded with zeros to six digits, so that names sort in frame order: index 7 gives
  // "000007.png".
  const fs::path path = png.folder / fmt::format("{:06}.png", index);
  auto encoded = encode_png(picture.pixels, picture.width, picture.height, PngColor::Rgb);
  if (!encoded) return fail(ExportError(Error(path.string(), Error(encoded.error()))));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(ExportError(Error(path.string(), Error(os_error_text(errno)))));
  UniqueFd file(fd);
  if (auto r = write_all(file.get(), *encoded); !r) {
    const std::string cause = r.error() == 0 ? "failed to write whole buffer" : os_error_text(r.error());
    return fail(ExportError(Error(path.string(), Error(cause))));
  }
  return {};
}

Expected<void, ExportError> write_frame_sound(ExportSink& sink, std::span<const float> samples,
                                              std::vector<std::int16_t>& scratch) {
  std::optional<WavWriter>& wav =
      std::holds_alternative<VideoSink>(sink) ? std::get<VideoSink>(sink).wav : std::get<PngWavSink>(sink).wav;
  if (!wav) return fail(ExportError(std::string("wav closed")));
  // The caller passes the same scratch vector for each frame, which saves an allocation. Resizing
  // it to this frame's sample count keeps samples of a longer earlier frame out of the file.
  scratch.resize(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) scratch[i] = sample_to_i16(samples[i]);
  if (auto r = wav->write(scratch); !r) return fail(ExportError(r.error()));
  return {};
}

}  // namespace velk
