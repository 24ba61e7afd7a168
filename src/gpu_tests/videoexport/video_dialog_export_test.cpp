// The Replays tab's Save as… with the real export behind it: the stand-in
// ffmpeg is found on PATH, the progress line comes, then "Video saved to …".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fake_dialogs.hpp"
#include "launcher/video_dialog.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/game_folder_replay.hpp"
#include "videoexport/fake_ffmpeg.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;

TEST(VideoDialogExport, SaveAsRunsTheExportWithFfmpegFromThePath) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  testing::TempDir tmp("velk-dialog-export");
  testing::write_game_folder(tmp / "game");
  testing::write_file(tmp / "run.rpy", testing::demo_replay_files()[0].bytes);
  testing::FakeFfmpeg ffmpeg(tmp / "bin");
  const std::string path = (tmp / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  setenv("PATH", path.c_str(), 1);

  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  s.set_by_key(SettingSource::CommandLine, "game_dir", (tmp / "game").string());
  Launcher launcher(s);
  testing::FakeDialogs dialogs;
  dialogs.save = tmp / "videos" / "run.mkv";
  VideoExport video;
  video.hooks.videos_folder = [] { return std::optional<fs::path>(); };
  video.hooks.repaint = [] {};
  // The real export, kept to 90 frames: a file replay plays on past its
  // inputs until the game ends.
  video.hooks.run = [](VideoExportJob job) {
    job.options.last_frame = 89;
    start_video_export(std::move(job));
  };
  video.dialog = VideoDialogState{tmp / "run.rpy", 1, false, false};
  video_save_as(launcher, video, &dialogs, UiLanguage::English);
  ASSERT_TRUE(video.job);
  bool progress = false;
  for (int i = 0; i < 60000 && video.job; ++i) {
    if (auto line = poll_video_job(launcher, video, UiLanguage::English)) {
      progress |= line->text.starts_with("Exporting run.rpy: frame ") && !line->text.ends_with("frame 0 of about 1");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(video.job);
  EXPECT_TRUE(progress);
  EXPECT_EQ(launcher.replay_status, "Video saved to " + (tmp / "videos" / "run.mkv").string());
  EXPECT_FALSE(launcher.replay_status_error);
  EXPECT_EQ(fs::file_size(tmp / "videos" / "run.mkv"), 90u * 640 * 480 * 3 + 44 + 90 * 735 * 4);
  EXPECT_EQ(ffmpeg.runs(), 4);  // the tab's probe, the job's probe, the picture pass, the mux
}

}  // namespace
}  // namespace velk
