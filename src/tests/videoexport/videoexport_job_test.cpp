/*
 * Tests the export job from its options to the files on disk, and the helpers under it, with a
 * shell script in ffmpeg's place and a made-up frame loop in the game's. JobFixture builds the
 * options, calls run_video_export and returns the final status; the tests then compare messages,
 * recorded command lines, run counts and leftover files. A finished ffmpeg export makes three
 * runs: the probe, the picture pass fed through standard input, and the mux. A script for run 2 or
 * 3 must therefore be in place before the job starts.
 */
#include "videoexport/videoexport_job.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <system_error>

#include "velk/testing/bytes.hpp"
#include "videoexport/fake_ffmpeg.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A frame loop without a game: `frames` frames of one grey, each with 735
// stereo samples, then the summary; it stops at the cancel flag first.
struct FakeWorker {
  std::uint64_t frames = 2;
  std::optional<ExportError> error;  // returned after the frames
  // Has an effect only together with `cancel_flag`, which JobFixture::run fills in.
  bool cancel_after_first = false;
  std::shared_ptr<std::atomic<bool>> cancel_flag;
  // Shared, because the runner holds a copy of this worker: calls counted in the copy still show
  // through the fixture's own worker.
  std::shared_ptr<int> calls = std::make_shared<int>(0);

  // Sends each frame's picture before its sound and returns the first sink error at once. The
  // sound stays at 735 samples a frame whatever rate is asked for, so its expected size depends on
  // the frame count alone.
  Expected<ExportSummary, ExportError> operator()(const VideoExportJob&, const VideoExportOptions& o, const fs::path&,
                                                  std::uint32_t w, std::uint32_t h, ExportSink& sink,
                                                  const std::atomic<bool>& cancel, ProgressReporter& reporter) const {
    ++*calls;
    render::RgbaImage picture{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0x40)};
    const std::vector<float> samples(2 * 735, 0.25f);
    std::vector<std::int16_t> scratch;
    for (std::uint64_t i = 0; i < frames; ++i) {
      if (auto r = write_frame_picture(sink, picture, i); !r) return fail(r.error());
      if (auto r = write_frame_sound(sink, samples, scratch); !r) return fail(r.error());
      // Reported before the cancel check, so a job cancelled after its first frame still ends with
      // one frame done.
      set_export_status(reporter, {i + 1, frames, 0});
      if (cancel_after_first && cancel_flag) cancel_flag->store(true);
      if (cancel.load()) return fail(ExportError(Cancelled{}));
    }
    if (error) return fail(*error);
    // `frames + 5` differs from the frame count, so mixing up the two fields would show: two
    // frames at scale 2 give {2, 1470, 1280, 960, 7, 44100}.
    return ExportSummary{frames, frames * 735, w, h, frames + 5, o.audio_rate};
  }
};

// The member order matters: `ffmpeg` and `out_dir` are initialized from `tmp`, so it must be
// declared before them.
struct JobFixture {
  testing::TempDir tmp{"velk-export"};
  testing::FakeFfmpeg ffmpeg{tmp / "bin"};
  // Not created here, so that the tests can tell whether and when the job makes it.
  fs::path out_dir = tmp / "videos";
  std::shared_ptr<SharedExportStatus> status = std::make_shared<SharedExportStatus>();
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  int repaints = 0;
  FakeWorker worker;
  ExportRunner runner;

  // The replay r.rpy is not written by the fixture; the fake worker ignores its job argument and
  // needs no replay.
  VideoExportOptions options(const fs::path& output) const {
    VideoExportOptions o(ReplayFileSource{tmp / "r.rpy"}, VideoFile{output});
    o.program = ffmpeg.program().string();
    return o;
  }
  // Still names the script as the program, so a run count of 0 shows that a PNG export starts no
  // ffmpeg.
  VideoExportOptions png_options(const fs::path& folder) const {
    VideoExportOptions o(ReplayFileSource{tmp / "r.rpy"}, PngWav{folder});
    o.program = ffmpeg.program().string();
    return o;
  }
  // Runs the job to its end; the final status.
  ExportStatus run(VideoExportOptions o, bool game_dir = true) {
    Settings s = Settings::built_in();
    if (game_dir) s.game_dir = tmp.path().string();
    // Must come before the worker is copied into the runner below, or the copy would lack the flag
    // and `cancel_after_first` would do nothing.
    worker.cancel_flag = cancel;
    // A copy, so the worker filled in below does not stick to the fixture: the next run takes the
    // worker as the test has set it by then.
    ExportRunner r = runner;
    if (!r.worker) r.worker = worker;
    run_video_export(VideoExportJob{s, std::move(o), cancel, status, [this] { ++repaints; }}, r);
    return status->get();
  }
  // Sorted, because directory iteration has no fixed order. A missing folder gives an empty list
  // too, so an empty result does not prove that the folder exists.
  std::vector<std::string> files(const fs::path& dir) const {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A cancelled job fails with an empty message, so a job that did not fail needs a text of its own
// to be told apart from it.
std::string failure(const ExportStatus& s) {
  const auto* f = std::get_if<ExportStatus::Failed>(&s.outcome);
  return f ? f->message : "(not failed)";
}

TEST(VideoExportJob, ChecksComeBeforeAnyFolderOrProbe) {
  struct Case {
    std::uint32_t scale, rate;
    const char* name;
    std::string want;
  };
  JobFixture fx;
  const fs::path d = fx.out_dir / "new";
  // ".mp4" and ".." are refused because std::filesystem sees no extension in either: a leading dot
  // belongs to the stem.
  const Case cases[] = {
      {0, 44100, "a.mp4", "scale must be 1, 2 or 3"},
      {4, 7999, "a.mp4", "scale must be 1, 2 or 3"},  // the scale first
      {1, 7999, "a.mp4", "audio rate 8000–192000 Hz"},
      {1, 192001, "a.mp4", "audio rate 8000–192000 Hz"},
      {1, 44100, "a.mov", (d / "a.mov").string() + ": the video file must end in .mp4 or .mkv"},
      {1, 44100, "a", (d / "a").string() + ": the video file must end in .mp4 or .mkv"},
      {1, 44100, ".mp4", (d / ".mp4").string() + ": the video file must end in .mp4 or .mkv"},
      {1, 44100, "..", (d / "..").string() + ": the video file must end in .mp4 or .mkv"},
  };
  for (const Case& c : cases) {
    VideoExportOptions o = fx.options(d / c.name);
    o.scale = c.scale;
    o.audio_rate = c.rate;
    EXPECT_EQ(failure(fx.run(o)), c.want) << c.name << " " << c.scale << " " << c.rate;
  }
  EXPECT_EQ(failure(fx.run(fx.options(d / "a.mp4"), false)), "no game folder set");
  // Nine refused jobs later the folder is still missing and not even the "-version" probe has run,
  // so the checks come before both.
  EXPECT_FALSE(fs::exists(d));
  EXPECT_EQ(fx.ffmpeg.runs(), 0);
  EXPECT_EQ(*fx.worker.calls, 0);
  // The eight table cases and the missing game folder make nine jobs, each repainting once.
  EXPECT_EQ(fx.repaints, 9);  // one at each end

  // Both ends of the rate range, and the letter case of the extension.
  for (const auto& [rate, name] : {std::pair{8000u, "x.MP4"}, std::pair{192000u, "y.Mkv"}}) {
    VideoExportOptions o = fx.options(d / name);
    o.audio_rate = rate;
    const ExportStatus s = fx.run(o);
    ASSERT_TRUE(std::holds_alternative<ExportStatus::Done>(s.outcome)) << failure(s);
    // The fake worker copies the rate from the options it is given, so this shows that the job
    // hands them on unchanged.
    EXPECT_EQ(std::get<ExportStatus::Done>(s.outcome).summary.audio_rate, rate);
  }
  EXPECT_EQ(fx.files(d), (std::vector<std::string>{"x.MP4", "y.Mkv"}));
}

TEST(VideoExportJob, BothCommandLinesAtScale2AndWhatEndsOnDisk) {
  JobFixture fx;
  VideoExportOptions o = fx.options(fx.out_dir / "deep" / "run.MP4");  // a folder not there yet
  o.scale = 2;
  o.crf = 23;
  o.preset = "veryfast";
  const ExportStatus s = fx.run(o);
  ASSERT_TRUE(std::holds_alternative<ExportStatus::Done>(s.outcome)) << failure(s);
  // Two frames of 735 samples make 1470, and 640x480 at scale 2 makes 1280x960.
  EXPECT_EQ(std::get<ExportStatus::Done>(s.outcome).summary, (ExportSummary{2, 1470, 1280, 960, 7, 44100}));
  const fs::path dir = fx.out_dir / "deep";
  // The temporary names keep the whole file name, extension and letter case included, behind a
  // leading dot, in the folder of the output.
  const std::string video = (dir / ".run.MP4.video.mkv").string(), audio = (dir / ".run.MP4.audio.wav").string();
  ASSERT_EQ(fx.ffmpeg.runs(), 3);
  EXPECT_EQ(fx.ffmpeg.args(1), (std::vector<std::string>{"-version"}));
  // Raw video has no header, so format, size and rate must stand before "-i -". The script picks
  // its picture branch by the word rawvideo and writes to the last argument.
  EXPECT_EQ(fx.ffmpeg.args(2),
            (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                                      "rgb24", "-s", "1280x960", "-r", "60", "-i", "-", "-c:v", "libx264", "-preset",
                                      "veryfast", "-crf", "23", "-pix_fmt", "yuv420p", "-vf",
                                      "scale=out_color_matrix=bt709:out_range=tv", "-colorspace", "bt709",
                                      "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv", video}));
  // The script's mux joins its 6th and 8th arguments, here the video and the sound file. An option
  // added before them shifts those positions and breaks the script as well as this list.
  EXPECT_EQ(fx.ffmpeg.args(3),
            (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-i", video, "-i", audio,
                                      "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
                                      "-movflags", "+faststart", (dir / "run.MP4").string()}));
  // The stand-in's mux is the picture stream (two frames of packed RGB)
  // followed by the finalized WAV file.
  EXPECT_EQ(fs::file_size(dir / "run.MP4"), 2u * 1280 * 960 * 3 + 44 + 2 * 1470 * 2);
  // The pictures take 2 * 1280 * 960 * 3 = 7372800 bytes, so the sound file's "RIFF" must start at
  // exactly that offset.
  const std::vector<std::uint8_t> bytes = testing::read_file(dir / "run.MP4");
  EXPECT_EQ(bytes[0], 0x40);
  EXPECT_EQ(std::string(bytes.begin() + 2 * 1280 * 960 * 3, bytes.begin() + 2 * 1280 * 960 * 3 + 4), "RIFF");
  EXPECT_EQ(fx.files(dir), std::vector<std::string>{"run.MP4"});  // no temporary file left
  EXPECT_EQ(s.progress, (ExportProgress{2, 2, 0}));

  // An .mkv output has no faststart.
  JobFixture mkv;
  ASSERT_TRUE(std::holds_alternative<ExportStatus::Done>(mkv.run(mkv.options(mkv.out_dir / "a.mkv")).outcome));
  const auto mux = mkv.ffmpeg.args(3);
  ASSERT_TRUE(mux);
  EXPECT_EQ(std::count(mux->begin(), mux->end(), "-movflags"), 0);
  // Index 9 is the value after "-s"; the scale is left at its default here, which gives the plain
  // 640x480.
  EXPECT_EQ((*mkv.ffmpeg.args(2))[9], "640x480");
}

TEST(VideoExportJob, AFailedPassReportsTheTailOfItsErrorsAndLeavesNothing) {
  // The doubled backslashes reach the script as \r and \n, which its printf turns into real line
  // ends. Of the eight lines the last six are kept, without their carriage returns.
  const std::string eight = "err='one\\r\\ntwo\\r\\nthree\\r\\nfour\\r\\nfive\\r\\nsix\\r\\nseven\\r\\neight\\r\\n'";
  const std::string tail = "three\nfour\nfive\nsix\nseven\neight";
  struct Case {
    int run;
    std::string script;
    std::string want;
  } cases[] = {
      {2, eight + "; status=3", "ffmpeg failed (exit status: 3):\n" + tail},
      {2, eight + "; sig=TERM", "ffmpeg failed (signal: 15 (SIGTERM)):\n" + tail},
      // One invalid byte spoils no more than itself.
      {2, "err='bad \\377 byte\\n'; status=1", "ffmpeg failed (exit status: 1):\nbad \xEF\xBF\xBD byte"},
      {3, "err='mux: no\\r\\n'; status=1", "ffmpeg mux failed (exit status: 1):\nmux: no"},
      {3, "err='\\377'; status=2", "ffmpeg mux failed (exit status: 2):\n\xEF\xBF\xBD"},
      {2, "close_stdin=1", "ffmpeg stopped taking frames: Broken pipe (os error 32)"},
  };
  // A fresh fixture for each case, since the script's run counter must start from 1 for `run` to
  // mean the same pass. With `close_stdin` the script would exit with status 0, so the failure has
  // to come from the broken pipe: a 640x480 frame is 921600 bytes, far more than a pipe normally
  // buffers.
  for (const Case& c : cases) {
    JobFixture fx;
    fx.ffmpeg.on_run(c.run, c.script);
    EXPECT_EQ(failure(fx.run(fx.options(fx.out_dir / "v.mp4"))), c.want) << c.script;
    EXPECT_EQ(fx.files(fx.out_dir), std::vector<std::string>{}) << c.script;  // the mux's output is removed too
    // The failing run is the last one: a failed picture pass is not followed by a mux.
    EXPECT_EQ(fx.ffmpeg.runs(), c.run) << c.script;
  }
}

TEST(VideoExportJob, ACancelOrAWorkerErrorKillsFfmpegAndRemovesItsFiles) {
  {  // The pass never reads its input: the job kills it rather than wait.
    JobFixture fx;
    // The script creates its output file and then sleeps 30 seconds, so finishing within 10 shows
    // a kill, and the empty folder below shows that the file was removed.
    fx.ffmpeg.on_run(2, "hang=1");
    fx.worker.frames = 0;
    fx.worker.error = ExportError(Cancelled{});
    const auto started = Clock::now();
    const ExportStatus s = fx.run(fx.options(fx.out_dir / "v.mkv"));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    // A cancel ends as Failed with an empty message, not as an outcome of its own.
    EXPECT_EQ(s.outcome, (ExportStatus{ExportStatus::Failed{""}, {}}).outcome);
    EXPECT_EQ(fx.files(fx.out_dir), std::vector<std::string>{});
  }
  {  // Cancelled while frames are written.
    JobFixture fx;
    fx.worker.frames = 50;
    fx.worker.cancel_after_first = true;
    const ExportStatus s = fx.run(fx.options(fx.out_dir / "v.mp4"));
    EXPECT_EQ(failure(s), "");
    EXPECT_EQ(s.progress.done, 1u);
    EXPECT_EQ(fx.files(fx.out_dir), std::vector<std::string>{});
    EXPECT_EQ(fx.ffmpeg.runs(), 2);  // no mux
  }
  {
    JobFixture fx;
    // The worker returns this after writing its frames; the message must come through without any
    // ffmpeg text added.
    fx.worker.error = ExportError(Error("frame is (1, 1), expected (640, 480)"));
    EXPECT_EQ(failure(fx.run(fx.options(fx.out_dir / "v.mp4"))), "frame is (1, 1), expected (640, 480)");
    EXPECT_EQ(fx.files(fx.out_dir), std::vector<std::string>{});
  }
}

TEST(VideoExportJob, FailuresWhileFfmpegStartsReapItAndLeaveNoFile) {
  {  // The sound file cannot be made: ffmpeg is killed, its video file removed.
    JobFixture fx;
    fx.ffmpeg.on_run(2, "hang=1");
    // A folder in the place of the sound file makes opening it for writing fail. It is the test's
    // own and must survive the clean-up, which may remove only what the job made.
    fs::create_directories(fx.out_dir / ".v.mp4.audio.wav");
    const auto started = Clock::now();
    EXPECT_EQ(failure(fx.run(fx.options(fx.out_dir / "v.mp4"))),
              (fx.out_dir / ".v.mp4.audio.wav").string() + ": Is a directory (os error 21)");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(fx.files(fx.out_dir), std::vector<std::string>{".v.mp4.audio.wav"});
    EXPECT_EQ(*fx.worker.calls, 0);
  }
  {  // The error reader's thread cannot start.
    JobFixture fx;
    fx.ffmpeg.on_run(2, "hang=1");
    // Throws what std::jthread itself throws when the system has no thread to give, at a point
    // where ffmpeg is already running.
    fx.runner.start_thread = [](std::function<void()>) -> std::jthread {
      throw std::system_error(EAGAIN, std::generic_category());
    };
    const auto started = Clock::now();
    EXPECT_EQ(failure(fx.run(fx.options(fx.out_dir / "v.mp4"))),
              "failed to spawn thread: Resource temporarily unavailable (os error 11)");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(*fx.worker.calls, 0);
  }
  {  // No ffmpeg at all.
    JobFixture fx;
    VideoExportOptions o = fx.options(fx.out_dir / "v.mp4");
    o.program = "velk-no-such-ffmpeg";
    EXPECT_EQ(failure(fx.run(o)),
              "ffmpeg not found (velk-no-such-ffmpeg): install ffmpeg or write a PNG sequence + WAV instead "
              "(--png-wav DIR)");
    // The probe fails before the output folder is made.
    EXPECT_FALSE(fs::exists(fx.out_dir));
  }
  {  // A folder that cannot be made.
    JobFixture fx;
    // A plain file used as a parent folder makes creating the folders below it fail.
    testing::write_file(fx.tmp / "file", testing::bytes_of("x"));
    EXPECT_EQ(failure(fx.run(fx.options(fx.tmp / "file" / "sub" / "v.mp4"))),
              (fx.tmp / "file" / "sub").string() + ": Not a directory (os error 20)");
  }
}

TEST(VideoExportJob, APngWavExportKeepsItsPicturesAndFinalizesTheSound) {
  JobFixture fx;
  fx.worker.frames = 3;
  const ExportStatus s = fx.run(fx.png_options(fx.out_dir / "frames"));
  ASSERT_TRUE(std::holds_alternative<ExportStatus::Done>(s.outcome)) << failure(s);
  EXPECT_EQ(fx.files(fx.out_dir / "frames"),
            (std::vector<std::string>{"000000.png", "000001.png", "000002.png", "audio.wav"}));
  // A 44-byte header, then 4 bytes for each stereo sample (two channels of 16 bits): 44 + 8820 =
  // 8864.
  EXPECT_EQ(fs::file_size(fx.out_dir / "frames" / "audio.wav"), 44u + 3 * 735 * 4);
  EXPECT_EQ(fx.ffmpeg.runs(), 0);

  // A failure keeps the pictures and still finalizes the sound.
  JobFixture bad;
  bad.worker.frames = 2;
  bad.worker.error = ExportError(Error("boom"));
  EXPECT_EQ(failure(bad.run(bad.png_options(bad.out_dir / "f"))), "boom");
  EXPECT_EQ(bad.files(bad.out_dir / "f"), (std::vector<std::string>{"000000.png", "000001.png", "audio.wav"}));
  EXPECT_EQ(fs::file_size(bad.out_dir / "f" / "audio.wav"), 44u + 2 * 735 * 4);
}

TEST(VideoExportJob, TailTempPathsAndProgressRepaints) {
  // One last line end is dropped, not all of them: "\n\n" is two empty lines, which join to a
  // single "\n".
  const std::pair<const char*, const char*> tails[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\nb"},
      {"1\n2\n3\n4\n5\n6\n7\n8", "3\n4\n5\n6\n7\n8"},
      {"\n\n", "\n"},
  };
  for (const auto& [in, want] : tails) EXPECT_EQ(stderr_tail(in), want) << in;

  EXPECT_EQ(sibling_temp_path("/home/u/run.mp4", ".video.mkv"), fs::path("/home/u/.run.mp4.video.mkv"));
  EXPECT_EQ(sibling_temp_path("run.mkv", ".audio.wav"), fs::path(".run.mkv.audio.wav"));
  EXPECT_EQ(sibling_temp_path("/v/", ".audio.wav"), fs::path("/v/..audio.wav"));  // no file name: "."

  auto status = std::make_shared<SharedExportStatus>();
  int repaints = 0;
  auto t = Clock::time_point{} + std::chrono::hours(1);
  // The clock is the test's own `t`, read by reference, so each step below moves it without
  // waiting.
  ProgressReporter r{status, t, [&] { ++repaints; }, [&] { return t; }, nullptr};
  // Milliseconds to advance and the repaints expected so far. 50 + 49 = 99 is too early, one more
  // makes 100 and repaints; a clock that steps back causes no repaint, and the last step lands 299
  // ms after the first repaint.
  const std::pair<int, int> steps[] = {{50, 0}, {49, 0}, {1, 1}, {99, 1}, {-500, 1}, {700, 2}};
  std::uint64_t done = 0;
  for (const auto& [ms, want] : steps) {
    t += std::chrono::milliseconds(ms);
    set_export_status(r, {++done, 10, 1});
    EXPECT_EQ(repaints, want) << ms;
  }
  // All six reports were stored, although only two of them repainted.
  EXPECT_EQ(status->get().progress, (ExportProgress{6, 10, 1}));
  EXPECT_TRUE(std::holds_alternative<ExportStatus::Running>(status->get().outcome));
}

TEST(VideoExportJob, TheWavWriterAndItsSamples) {
  // Samples scale by 32767 and round: 0.25 gives 8191.75, so 8192. Only values beyond -1 reach
  // -32768, and NaN becomes silence.
  const std::pair<float, std::int16_t> samples[] = {
      {0.0f, 0},           {1.0f, 32767},  {-1.0f, -32767}, {2.0f, 32767}, {-2.0f, -32768},
      {0.25f, 8192},       {-0.25f, -8192}, {NAN, 0},        {INFINITY, 32767}, {-INFINITY, -32768},
  };
  for (const auto& [x, want] : samples) EXPECT_EQ(sample_to_i16(x), want) << x;

  testing::TempDir tmp;
  auto wav = WavWriter::create(tmp / "a.wav", 48000);
  ASSERT_TRUE(wav);
  const std::int16_t frame[4] = {1, -1, 2, -2};
  ASSERT_TRUE(wav->write(frame));
  // Past the RIFF limit the write is refused, not wrapped into the header.
  wav->pretend_written(WavWriter::MAX_DATA_BYTES - 4);
  const auto refused = wav->write(frame);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain(), (tmp / "a.wav").string() + ": the sound track is longer than a WAV file can hold");
  { auto dropped = std::move(*wav); }  // finalized on drop
  const std::vector<std::uint8_t> bytes = testing::read_file(tmp / "a.wav");
  // The refused write left nothing behind: the header and the first 8 bytes are all there is.
  ASSERT_EQ(bytes.size(), 44u + 8);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WAVE");
  EXPECT_EQ(bytes[40] | bytes[41] << 8, 8);                        // the data size
  EXPECT_EQ(bytes[24] | bytes[25] << 8 | bytes[26] << 16, 48000);  // the rate
  EXPECT_EQ(bytes[22], 2);                                         // stereo
  EXPECT_EQ(bytes[34], 16);                                        // 16-bit

  // The writer does not create missing parent folders.
  const auto bad = WavWriter::create(tmp / "none" / "a.wav", 44100);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().chain(), (tmp / "none" / "a.wav").string() + ": No such file or directory (os error 2)");
}

TEST(VideoExportJob, PackedRgbKeepsEachPixelsColourInOrder) {
  // Counts around the four-pixel steps, each pixel's bytes distinct; a
  // buffer that holds fewer pixels than the picture takes only those.
  for (const auto& [pixels, room] : {std::pair<std::size_t, std::size_t>{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 5},
                                    {9, 9}, {16, 16}, {11, 7}}) {
    std::vector<std::uint8_t> rgba(pixels * 4);
    // Steps of 7 give distinct byte values even after wrapping at 256, so a swapped channel or a
    // shifted pixel shows.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // Two spare bytes, too few for a pixel, must keep their 0xEE; a four-pixel step that writes
    // too far would change them.
    std::vector<std::uint8_t> rgb(room * 3 + 2, 0xEE);
    pack_rgb(rgba, rgb);
    std::vector<std::uint8_t> want(room * 3 + 2, 0xEE);
    for (std::size_t i = 0; i < std::min(pixels, room); ++i) std::copy_n(&rgba[i * 4], 3, &want[i * 3]);
    EXPECT_EQ(rgb, want) << pixels << " pixels into room for " << room;
  }
}

}  // namespace
}  // namespace velk
