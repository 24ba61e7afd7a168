// The export's frame loop over the synthetic game folder, on the software
// renderer: pictures, sound, the frame range, a replay of two stages and the
// failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "velk/core/session/replay.hpp"
#include "velk/core/session/replay_file.hpp"
#include "velk/core/session/run_state.hpp"
#include "velk/core/world/input.hpp"
#include "velk/formats/content.hpp"
#include "velk/render/image.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/game_folder_replay.hpp"
#include "videoexport/fake_ffmpeg.hpp"
#include "videoexport/videoexport_job.hpp"
#include "videoexport/videoexport_worker.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;

struct WorkerTest : ::testing::Test {
  static void SetUpTestSuite() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
  }
  testing::TempDir tmp{"velk-export-gpu"};
  fs::path game = tmp / "game";
  WorkerTest() { testing::write_game_folder(game); }

  Settings settings() const {
    Settings s = Settings::built_in();
    s.paths.config_dir.reset();
    s.game_dir = game.string();
    return s;
  }
  // The whole job with the real frame loop; the final status.
  ExportStatus run(VideoExportOptions o) const {
    auto status = std::make_shared<SharedExportStatus>();
    start_video_export(VideoExportJob{settings(), std::move(o), std::make_shared<std::atomic<bool>>(false), status, {}});
    return status->get();
  }
  static VideoExportOptions demo_to(const fs::path& folder, std::uint64_t skip, std::uint64_t last) {
    VideoExportOptions o(DemoReplaySource{0}, PngWav{folder});
    o.skip_frames = skip;
    o.last_frame = last;
    return o;
  }
  static render::RgbaImage picture(const fs::path& png) {
    auto img = render::decode_image(testing::read_file(png), 4096);
    EXPECT_TRUE(img) << png;
    return img ? *img : render::RgbaImage{};
  }
};

std::string failure(const ExportStatus& s) {
  const auto* f = std::get_if<ExportStatus::Failed>(&s.outcome);
  return f ? f->message : "(not failed)";
}

std::string sox_info(const char* flag, const fs::path& file) {
  const std::string cmd = std::string("sox --i ") + flag + " '" + file.string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  char buf[128] = {};
  std::string out;
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The bounding box of the pixels that differ between two pictures; none when equal.
std::optional<std::array<std::uint32_t, 4>> differing_box(const render::RgbaImage& a, const render::RgbaImage& b) {
  std::optional<std::array<std::uint32_t, 4>> box;
  for (std::uint32_t y = 0; y < a.height; ++y) {
    for (std::uint32_t x = 0; x < a.width; ++x) {
      const std::size_t i = (std::size_t{y} * a.width + x) * 4;
      if (std::equal(&a.pixels[i], &a.pixels[i] + 3, &b.pixels[i])) continue;
      if (!box) box = std::array<std::uint32_t, 4>{x, y, x, y};
      (*box)[0] = std::min((*box)[0], x);
      (*box)[1] = std::min((*box)[1], y);
      (*box)[2] = std::max((*box)[2], x);
      (*box)[3] = std::max((*box)[3], y);
    }
  }
  return box;
}

// The replay file of `replay`, encoded as the folder's demos are.
fs::path write_replay(const fs::path& path, const formats::Replay& replay) {
  testing::write_file(path, core::replay_file_bytes(replay, {.key = 0x51, .info = 0x22, .header = 0x33}, ""));
  return path;
}

// The folder's data file with a second stage: the first stage's script,
// enemies, ground, background and portraits again under the second stage's
// names.
void add_second_stage(const fs::path& game) {
  std::vector<testing::ArchiveMember> members;
  for (const testing::GameFile& f : testing::game_data_files()) members.push_back({f.name, f.bytes});
  const std::pair<std::string_view, std::string_view> copies[] = {
      {"stage1.std", "stage2.std"}, {"ecldata1.ecl", "ecldata2.ecl"}, {"stg1enm.anm", "stg2enm.anm"},
      {"stg1bg.anm", "stg2bg.anm"}, {"face_st01.anm", "face_st02.anm"}};
  for (const auto& copy : copies) {
    // A named copy: clang 14 cannot capture a structured binding.
    const std::string_view from = copy.first;
    auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.name == from; });
    ASSERT_NE(it, members.end()) << from;
    members.push_back({std::string(copy.second), it->data});
  }
  testing::write_file(game / formats::ARCHIVE_FILE_NAME, testing::write_archive(members));
}

// The shot held and let go for one frame every 31, which also pages the
// stage's conversations, until the stage is cleared.
std::vector<std::uint16_t> stage_clearing_inputs(std::size_t frames) {
  std::vector<std::uint16_t> words(frames, core::INPUT_SHOT);
  words[0] = 0;
  for (std::size_t f = 31; f < frames; f += 31) words[f] = 0;
  return words;
}

TEST_F(WorkerTest, APngWavExportAgreesWithItsSummaryOverTheChosenRange) {
  const fs::path out = tmp / "frames";
  const ExportStatus s = run(demo_to(out, 10, 19));
  ASSERT_TRUE(std::holds_alternative<ExportStatus::Done>(s.outcome)) << failure(s);
  const ExportSummary& sum = std::get<ExportStatus::Done>(s.outcome).summary;
  EXPECT_EQ(sum.frames, 10u);
  EXPECT_EQ(sum.audio_frames, 7350u);
  EXPECT_EQ(sum.width, 640u);
  EXPECT_EQ(sum.height, 480u);
  EXPECT_EQ(sum.audio_rate, 44100u);
  EXPECT_GT(sum.steps, 20u);
  EXPECT_EQ(s.progress.done, 10u);
  EXPECT_EQ(s.progress.total, 10u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> want;
  for (int i = 10; i <= 19; ++i) want.push_back("0000" + std::to_string(i) + ".png");
  want.push_back("audio.wav");
  EXPECT_EQ(names, want);
  const render::RgbaImage first = picture(out / "000010.png");
  EXPECT_EQ(first.width, 640u);
  EXPECT_EQ(first.height, 480u);
  EXPECT_EQ(sox_info("-r", out / "audio.wav"), "44100");
  EXPECT_EQ(sox_info("-c", out / "audio.wav"), "2");
  EXPECT_EQ(sox_info("-s", out / "audio.wav"), "7350");
  EXPECT_EQ(sox_info("-b", out / "audio.wav"), "16");
}

TEST_F(WorkerTest, OverlaysChangeOnlyThePixelsTheyDraw) {
  auto one_frame = [&](const char* name, std::uint32_t scale, std::uint8_t hitboxes,
                       std::optional<std::uint8_t> inputs) {
    VideoExportOptions o = demo_to(tmp / name, 120, 120);
    o.scale = scale;
    o.hitboxes = hitboxes;
    o.input_display = inputs;
    const ExportStatus s = run(o);
    EXPECT_TRUE(std::holds_alternative<ExportStatus::Done>(s.outcome)) << failure(s);
    return picture(tmp / name / "000120.png");
  };
  const render::RgbaImage plain = one_frame("plain", 1, 0, std::nullopt);
  const render::RgbaImage inputs = one_frame("inputs", 1, 0, 2);
  const render::RgbaImage hitboxes = one_frame("hitboxes", 1, 2, std::nullopt);
  const auto in_box = differing_box(plain, inputs);
  ASSERT_TRUE(in_box) << "the input display drew nothing";
  EXPECT_LT((*in_box)[2], 320u);  // the bottom-left corner only
  EXPECT_GE((*in_box)[1], 240u);
  const auto hit_box = differing_box(plain, hitboxes);
  ASSERT_TRUE(hit_box) << "the hitboxes drew nothing";
  EXPECT_GE((*hit_box)[0], 32u);  // inside the play area
  EXPECT_GE((*hit_box)[1], 16u);
  EXPECT_LT((*hit_box)[2], 416u);
  EXPECT_LT((*hit_box)[3], 464u);

  // At scale 2 the overlaid frame is the plain one at 1280×960 but for the
  // display in its top-right corner.
  const render::RgbaImage plain2 = one_frame("plain2", 2, 0, std::nullopt);
  const render::RgbaImage inputs2 = one_frame("inputs2", 2, 0, 1);
  ASSERT_EQ(plain2.width, 1280u);
  ASSERT_EQ(inputs2.height, 960u);
  const auto box2 = differing_box(plain2, inputs2);
  ASSERT_TRUE(box2);
  EXPECT_GE((*box2)[0], 640u);
  EXPECT_LT((*box2)[3], 480u);
}

TEST_F(WorkerTest, TheVideoSinkCarriesTheSamePicturesAsPackedRgb) {
  testing::FakeFfmpeg ffmpeg(tmp / "bin");
  VideoExportOptions o(DemoReplaySource{1}, VideoFile{tmp / "v" / "demo.mkv"});
  o.program = ffmpeg.program().string();
  o.last_frame = 2;
  o.audio_rate = 48000;
  const ExportStatus s = run(o);
  ASSERT_TRUE(std::holds_alternative<ExportStatus::Done>(s.outcome)) << failure(s);
  EXPECT_EQ(std::get<ExportStatus::Done>(s.outcome).summary.audio_frames, 2400u);
  // The stand-in's mux: three frames of packed RGB, then the WAV file.
  const std::vector<std::uint8_t> video = testing::read_file(tmp / "v" / "demo.mkv");
  const std::size_t frame = 640 * 480 * 3;
  ASSERT_EQ(video.size(), 3 * frame + 44 + 2400 * 4);

  VideoExportOptions p = demo_to(tmp / "png", 0, 2);
  p.replay = DemoReplaySource{1};
  ASSERT_TRUE(std::holds_alternative<ExportStatus::Done>(run(p).outcome));
  const render::RgbaImage last = picture(tmp / "png" / "000002.png");
  bool same = true;
  for (std::size_t i = 0; i < 640 * 480 && same; ++i) {
    same = std::equal(&last.pixels[i * 4], &last.pixels[i * 4] + 3, &video[2 * frame + i * 3]);
  }
  EXPECT_TRUE(same);
}

TEST_F(WorkerTest, WhatEndsAnExportBeforeItsFrames) {
  const std::vector<std::uint8_t> demo = testing::demo_replay_files()[0].bytes;
  // Exactly 16 MiB is read (and found not to be a replay); one byte more is refused.
  std::vector<std::uint8_t> big = demo;
  big.resize(MAX_REPLAY_FILE_BYTES, 0);
  testing::write_file(tmp / "big.rpy", big);
  big.push_back(0);
  testing::write_file(tmp / "bigger.rpy", big);
  auto from_file = [&](const fs::path& path, std::optional<std::uint8_t> stage = std::nullopt) {
    VideoExportOptions o(ReplayFileSource{path}, PngWav{tmp / "out"});
    o.stage = stage;
    o.last_frame = 3;
    return failure(run(o));
  };
  EXPECT_NE(from_file(tmp / "big.rpy"), (tmp / "big.rpy").string() + ": too large");
  EXPECT_EQ(from_file(tmp / "bigger.rpy"), (tmp / "bigger.rpy").string() + ": too large");
  EXPECT_EQ(from_file(tmp / "none.rpy"), (tmp / "none.rpy").string() + ": No such file or directory (os error 2)");
  testing::write_file(tmp / "demo.rpy", demo);
  EXPECT_EQ(from_file(tmp / "demo.rpy", 5), "the replay has no stage record 6 (it has 1)");
  EXPECT_EQ(failure(run(demo_to(tmp / "late", 5000, 5010))), "no frame in the chosen range");
}

// A replay of the first two stages plays both into one video: the stage
// change neither ends the export nor drops or repeats a frame.
TEST_F(WorkerTest, TwoStagesInOneVideo) {
  add_second_stage(game);
  formats::Replay replay = testing::demo_replay(0);
  replay.stages[0]->inputs = stage_clearing_inputs(2400);
  replay.stages[0]->frame_log.assign(2400 / 30 + 2, 60);
  formats::ReplayStage second;
  second.header = core::stage_header_from_run(core::RunState{}, 0x3D11, 10).encode();
  second.inputs = stage_clearing_inputs(600);
  second.frame_log.assign(600 / 30 + 2, 60);
  replay.stages[1] = std::move(second);
  const fs::path file = write_replay(tmp / "two.rpy", replay);

  const fs::path out = tmp / "frames";
  fs::create_directories(out);
  auto wav = WavWriter::create(out / "audio.wav", 44100);
  ASSERT_TRUE(wav);
  ExportSink sink = PngWavSink{out, std::move(*wav)};
  auto status = std::make_shared<SharedExportStatus>();
  std::vector<std::uint64_t> stages;  // the stage slot of every written frame
  auto t = std::chrono::steady_clock::now();
  ProgressReporter reporter{status, t, [&] { stages.push_back(status->get().progress.stage); },
                            [&] { return t += std::chrono::seconds(1); }, nullptr};
  VideoExportOptions o(ReplayFileSource{file}, PngWav{out});
  // Only the frames around the first stage's end (near frame 1700) are written.
  o.skip_frames = 1550;
  o.last_frame = 1850;
  const VideoExportJob job{settings(), o, nullptr, nullptr, {}};
  const std::atomic<bool> cancel{false};
  auto r = export_worker(job, o, game, 640, 480, sink, cancel, reporter);
  ASSERT_TRUE(r) << r.error().status_text();
  EXPECT_EQ(r->frames, 301u);
  ASSERT_EQ(stages.size(), r->frames);
  const auto change = std::find(stages.begin(), stages.end(), 1u);
  ASSERT_NE(change, stages.end()) << "the second stage was not reached";
  EXPECT_GT(change - stages.begin(), 0) << "the first stage is in the video";
  EXPECT_TRUE(std::all_of(stages.begin(), change, [](std::uint64_t s) { return s == 0; }));
  EXPECT_TRUE(std::all_of(change, stages.end(), [](std::uint64_t s) { return s == 1; }));
  // The pictures are numbered on across the change.
  EXPECT_TRUE(fs::exists(out / "001550.png"));
  EXPECT_TRUE(fs::exists(out / "001850.png"));
  EXPECT_FALSE(fs::exists(out / "001851.png"));
}

// A replay of a stage the folder lacks never comes into play: its start
// fails, the game goes back to its title, and the export gives up, without a
// frame, once the replay has not come into play in time. The folder here
// lacks the second stage's background.
TEST_F(WorkerTest, AReplayThatNeverComesIntoPlayDidNotStart) {
  std::vector<testing::ArchiveMember> members;
  for (const testing::GameFile& f : testing::game_data_files()) {
    if (f.name != "stage2.std") members.push_back({f.name, f.bytes});
  }
  testing::write_file(game / "velk.dat", testing::write_archive(members));
  formats::Replay replay = testing::demo_replay(0);
  replay.stages[1] = std::move(replay.stages[0]);
  replay.stages[0].reset();
  VideoExportOptions o(ReplayFileSource{write_replay(tmp / "second.rpy", replay)}, PngWav{tmp / "out"});
  EXPECT_EQ(failure(run(o)), "the replay did not start");
  EXPECT_FALSE(fs::exists(tmp / "out" / "000000.png"));
}

TEST_F(WorkerTest, ACancelStopsWithinOneLogicFrame) {
  auto wav = WavWriter::create(tmp / "audio.wav", 44100);
  ASSERT_TRUE(wav);
  ExportSink sink = PngWavSink{tmp.path(), std::move(*wav)};
  std::atomic<bool> cancel{false};
  auto t = std::chrono::steady_clock::now();
  // Every report asks for a repaint; the first one cancels.
  ProgressReporter reporter{nullptr, t, [&] { cancel = true; }, [&] { return t += std::chrono::seconds(1); }, nullptr};
  const VideoExportJob job{settings(), demo_to(tmp.path(), 0, 100), nullptr, nullptr, {}};
  auto r = export_worker(job, job.options, game, 640, 480, sink, cancel, reporter);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().cancelled());
  EXPECT_TRUE(fs::exists(tmp / "000000.png"));
  EXPECT_FALSE(fs::exists(tmp / "000001.png"));
}

}  // namespace
}  // namespace velk
