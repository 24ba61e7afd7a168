/*
 * Tests the video export of the replays tab from three sides: the functions that turn settings
 * into dialog state and export options, the export job run through VideoFixture, and the dialog
 * inside real launcher frames. In the job tests video_save_as asks a fake dialog for the file and
 * starts a scripted exporter on its own thread. The result reaches the launcher's status through
 * poll_video_job, so a test must keep polling, directly or by running frames, until the job is
 * gone.
 */
#include "launcher/video_dialog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/startup.hpp"
#include "launcher/replays_tab.hpp"
#include "scripted_exporter.hpp"
#include "tests/fake_dialogs.hpp"
#include "ui_harness.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/save_replays.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using imui::Key;

// Starts from the built-in settings without a config folder, so no user's file takes part, and
// applies the pairs as if given on the command line.
Settings settings_with(std::initializer_list<std::pair<const char*, const char*>> values) {
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  for (const auto& [key, value] : values) s.set_by_key(SettingSource::CommandLine, key, value);
  return s;
}

// Where the first text shape of the text lies.
std::optional<render::PointRect> first_where(const testing::UiHarness& h, std::string_view text) {
  // Stops at the first copy, while the harness's where() returns the last, the one over the
  // outline. For finding a place to click either will do.
  for (const render::Shape& s : h.ui.last_shapes)
    if (s.kind == render::Shape::Kind::Text && s.galley && s.galley->text == text) return s.rect;
  return std::nullopt;
}

// A launcher whose video export runs a script on a real thread, with fake dialogs.
struct VideoFixture {
  // The hooks below capture this fixture by address, so it has to stay where it was built; the
  // atomic member already rules out copying it.
  testing::TempDir dir;
  testing::FakeDialogs dialogs;
  Launcher launcher{settings_with({})};
  VideoExport video;
  std::atomic<int> repaints{0};
  bool ffmpeg = true;

  explicit VideoFixture(testing::ScriptedExporter script = {}) {
    video.hooks.probe = [this](std::string_view program) {
      EXPECT_EQ(program, "ffmpeg");
      // Read at the time of the call, so a test can still change the member after construction.
      return ffmpeg;
    };
    video.hooks.run = script;
    video.hooks.repaint = [this] { ++repaints; };
    // This folder need not exist: it is just handed to the fake dialog as the start folder.
    video.hooks.videos_folder = [] { return std::optional<fs::path>("/home/kim/Videos"); };
    // The dialog counts as open from the start, so tests can call video_save_as without clicking
    // through the tab first.
    video.dialog = VideoDialogState{"/r/run 1.rpy", 2, true, false};
  }
  // Polls until the export ends (at most 10 s); the last progress line seen.
  std::optional<VideoProgressLine> wait_end() {
    std::optional<VideoProgressLine> last;
    // Each round polls once and sleeps 1 ms. After a timeout the job is still set, which the
    // callers' checks on the status then reveal.
    for (int i = 0; i < 10000 && video.job; ++i) {
      if (auto line = poll_video_job(launcher, video, UiLanguage::English)) last = line;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return last;
  }
};

// "auto" becomes scale 2 here, a number is taken as it is. Any corner switches the input display
// on, and "player" switches the hitboxes on just as "all" does.
TEST(VideoDialog, DefaultsFollowTheSettings) {
  struct Case {
    const char* scale;
    const char* inputs;
    const char* hitboxes;
    VideoDialogState want;
  } cases[] = {
      {"3", "off", "off", {"/r/a.rpy", 3, false, false}},
      {"auto", "top-right", "player", {"/r/a.rpy", 2, true, true}},
      {"1", "bottom-left", "all", {"/r/a.rpy", 1, true, true}},
  };
  for (const Case& c : cases) {
    const Settings s = settings_with({{"render_scale", c.scale}, {"input_display", c.inputs}, {"hitboxes", c.hitboxes}});
    EXPECT_EQ(open_video_dialog(s, "/r/a.rpy"), c.want) << c.scale;
  }
}

TEST(VideoDialog, OptionsCornersAndExtensions) {
  const Settings off = settings_with({});
  const Settings top_right = settings_with({{"input_display", "top-right"}});
  const VideoDialogState d{"/r/a.rpy", 3, true, true};
  const VideoExportOptions o = video_options_from_dialog(d, "/v/a.mp4", off);
  EXPECT_EQ(o.replay, ReplaySource(ReplayFileSource{"/r/a.rpy"}));
  EXPECT_EQ(o.output, ExportOutput(VideoFile{"/v/a.mp4"}));
  EXPECT_EQ(o.scale, 3u);
  EXPECT_EQ(o.input_display, 2);  // bottom-left when the setting is off
  // Switched on in the dialog, the hitboxes get mode 2 although the setting is off.
  EXPECT_EQ(o.hitboxes, 2);
  // The setting still picks the corner: 1 for top-right, against 2 above.
  EXPECT_EQ(video_options_from_dialog(d, "/v/a.mp4", top_right).input_display, 1);
  // The dialog's choice beats the setting: with the display unticked there is no corner, even
  // though the setting names one.
  const VideoExportOptions plain = video_options_from_dialog({"/r/a.rpy", 1, false, false}, "/v/a.mp4", top_right);
  EXPECT_FALSE(plain.input_display);
  EXPECT_EQ(plain.hitboxes, 0);

  // A known extension is kept as typed, whatever its case; another one, or none, becomes ".mp4". A
  // name that is just ".mp4" has no extension for std::filesystem, so it turns into ".mp4.mp4".
  const std::pair<const char*, const char*> names[] = {
      {"/v/clip.MKV", "/v/clip.MKV"}, {"/v/clip.Mp4", "/v/clip.Mp4"}, {"/v/clip.avi", "/v/clip.mp4"},
      {"/v/clip", "/v/clip.mp4"},     {"/v/.mp4", "/v/.mp4.mp4"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(video_output_path(in), fs::path(out)) << in;
}

TEST(VideoDialog, SaveAsAsksForTheFileAndRunsTheExportToItsEnd) {
  testing::ScriptedExporter script;
  script.steps = {{0, 0, 0}, {5000, 4800, 1}};
  // Holds the exporter after its steps, so the job is still running while the test looks at it.
  // The fixture copies the script, but the copies share this flag.
  script.release = std::make_shared<std::atomic<bool>>(false);
  VideoFixture fx(script);
  // Given without an extension, to see that the job writes to "clip.mp4".
  fx.dialogs.save = fx.dir / "clip";
  fx.launcher.replay_status = "old";
  video_save_as(fx.launcher, fx.video, &fx.dialogs, UiLanguage::English);
  EXPECT_FALSE(fx.video.dialog);
  ASSERT_EQ(fx.dialogs.save_requests.size(), 1u);
  const FileDialogRequest& r = fx.dialogs.save_requests[0];
  EXPECT_EQ(r.title, "Export video…");
  // Made from the replay's file name: "run 1.rpy" gives "run 1.mp4".
  EXPECT_EQ(r.suggested_name, "run 1.mp4");
  ASSERT_EQ(r.filters.size(), 2u);
  EXPECT_EQ(r.filters[0].name, "MP4");
  EXPECT_EQ(r.filters[1].extensions, std::vector<std::string>{"mkv"});
  EXPECT_EQ(r.start_folder, fs::path("/home/kim/Videos"));
  ASSERT_TRUE(fx.video.job);
  EXPECT_EQ(fx.video.job->output, fx.dir / "clip.mp4");
  EXPECT_EQ(fx.launcher.replay_status, "");  // cleared at the start

  // 5000 done of an estimated 4800: "of about 5000" and a full bar.
  std::optional<VideoProgressLine> line;
  // The export thread reaches its second step at an unknown moment, so poll until a line ending in
  // that step's count appears.
  for (int i = 0; i < 10000; ++i) {
    line = poll_video_job(fx.launcher, fx.video, UiLanguage::English);
    if (line && line->text.ends_with("5000")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "Exporting run 1.rpy: frame 5000 of about 5000");
  // 5000 / 4800 would be more than 1, so the fraction is capped.
  EXPECT_EQ(line->fraction, 1.0f);
  EXPECT_TRUE(line->cancel_shown);
  // An estimate of 0 is raised to 1, which gives "of about 1" and 0 / 1 = 0 instead of a division
  // by zero.
  fx.video.job->progress->set_progress({0, 0, 0});
  line = poll_video_job(fx.launcher, fx.video, UiLanguage::English);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "Exporting run 1.rpy: frame 0 of about 1");
  EXPECT_EQ(line->fraction, 0.0f);

  fx.video.job->progress->set_progress({5000, 4800, 1});
  *script.release = true;
  fx.wait_end();
  EXPECT_FALSE(fx.video.job);
  EXPECT_EQ(fx.launcher.replay_status, "Video saved to " + (fx.dir / "clip.mp4").string());
  EXPECT_FALSE(fx.launcher.replay_status_error);
  // The number of polls varies with timing, so an exact count also shows that polling by itself
  // asks for no repaint.
  EXPECT_EQ(fx.repaints.load(), 3);
}

TEST(VideoDialog, CancelIsInformationAndAFailureIsAnError) {
  testing::ScriptedExporter waits;
  // This script ends when it is cancelled and not before.
  waits.until_cancelled = true;
  VideoFixture fx(waits);
  fx.dialogs.save = fx.dir / "a.mkv";
  video_save_as(fx.launcher, fx.video, &fx.dialogs, UiLanguage::English);
  ASSERT_TRUE(fx.video.job);
  cancel_video_export(fx.video);
  // The thread may already have ended by this poll, in which case there is no line to check.
  const auto line = poll_video_job(fx.launcher, fx.video, UiLanguage::English);
  if (line) {
    EXPECT_FALSE(line->cancel_shown);  // the cancel line goes once the flag is set
  }
  fx.wait_end();
  EXPECT_EQ(fx.launcher.replay_status, "Video export cancelled");
  EXPECT_FALSE(fx.launcher.replay_status_error);

  testing::ScriptedExporter fails;
  // The message given here appears word for word after the status's prefix, and unlike a cancel it
  // sets the error flag.
  fails.outcome = ExportStatus::Failed{"no game folder set"};
  VideoFixture bad(fails);
  bad.dialogs.save = bad.dir / "a.mp4";
  video_save_as(bad.launcher, bad.video, &bad.dialogs, UiLanguage::English);
  bad.wait_end();
  EXPECT_EQ(bad.launcher.replay_status, "Video export failed: no game folder set");
  EXPECT_TRUE(bad.launcher.replay_status_error);
}

TEST(VideoDialog, WhatKeepsAnExportFromStarting) {
  {  // No ffmpeg: no save dialog, no thread.
    VideoFixture fx;
    fx.ffmpeg = false;
    video_save_as(fx.launcher, fx.video, &fx.dialogs, UiLanguage::English);
    // The dialog closes even though no export starts; the status line carries the reason.
    EXPECT_FALSE(fx.video.dialog);
    EXPECT_TRUE(fx.dialogs.save_requests.empty());
    EXPECT_FALSE(fx.video.job);
    EXPECT_EQ(fx.launcher.replay_status, std::string(tr(UiLanguage::English, "rp_video_no_ffmpeg")));
    EXPECT_TRUE(fx.launcher.replay_status_error);
  }
  {  // A cancelled save dialog changes nothing.
    // No file is set in the fake dialogs, which stands for the user closing the save dialog. The
    // old status survives, so it is cleared only after a file was chosen.
    VideoFixture fx;
    fx.launcher.replay_status = "kept";
    video_save_as(fx.launcher, fx.video, &fx.dialogs, UiLanguage::English);
    EXPECT_FALSE(fx.video.job);
    EXPECT_EQ(fx.launcher.replay_status, "kept");
  }
  {  // The corrected name belongs to a file the save dialog never asked about.
    VideoFixture fx;
    testing::write_file(fx.dir / "clip.mp4", testing::bytes_of("keep me"));
    // "clip.avi" is corrected to "clip.mp4", which exists. The user agreed to no such overwrite,
    // so the export has to refuse and leave the bytes alone.
    fx.dialogs.save = fx.dir / "clip.avi";
    video_save_as(fx.launcher, fx.video, &fx.dialogs, UiLanguage::English);
    EXPECT_FALSE(fx.video.job);
    EXPECT_EQ(fx.launcher.replay_status, "Video export failed: " + (fx.dir / "clip.mp4").string() + ": already exists");
    EXPECT_EQ(testing::read_file(fx.dir / "clip.mp4"), testing::bytes_of("keep me"));
  }
  {  // A thread that cannot be started.
    VideoFixture fx;
    fx.dialogs.save = fx.dir / "clip.mp4";
    // Throws what std::jthread throws when the system has no thread to give.
    fx.video.hooks.spawn = [](std::function<void()>) -> std::jthread {
      throw std::system_error(EAGAIN, std::generic_category());
    };
    video_save_as(fx.launcher, fx.video, &fx.dialogs, UiLanguage::English);
    // A failed start must not leave a half-made job behind, or the tab would wait for an export
    // that is not running.
    EXPECT_FALSE(fx.video.job);
    // The number is built from EAGAIN because its value differs between platforms.
    EXPECT_EQ(fx.launcher.replay_status,
              "Video export failed: Resource temporarily unavailable (os error " + std::to_string(EAGAIN) + ")");
  }
}

TEST(VideoDialog, DroppingARunningJobCancelsAndJoinsIt) {
  testing::ScriptedExporter waits;
  waits.until_cancelled = true;
  VideoFixture fx(waits);
  fx.dialogs.save = fx.dir / "a.mp4";
  video_save_as(fx.launcher, fx.video, &fx.dialogs, UiLanguage::English);
  ASSERT_TRUE(fx.video.job);
  // A second owner of the progress, so the outcome can still be read after the job is destroyed.
  const auto status = fx.video.job->progress;
  const auto started = std::chrono::steady_clock::now();
  // Destroying the job has to raise the cancel flag before it joins: this script would otherwise
  // run on and the join would not return.
  fx.video.job.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // The outcome is already there right after the reset, so the thread had finished. A cancel ends
  // as a failure with an empty message.
  EXPECT_EQ(status->get().outcome, (ExportStatus{ExportStatus::Failed{""}, {}}).outcome);
}

TEST(VideoDialog, VideosFolderFromTheUserDirsFile) {
  testing::TempDir home;
  fs::create_directories(home / ".config");
  fs::create_directories(home / "Movies");
  // A map in place of the process environment keeps the user's own folders out of the test.
  MapEnvironment env;
  env.vars["HOME"] = home.path().string();
  // HOME alone is not enough: without a user-dirs file there is no answer, although the Movies
  // folder exists.
  EXPECT_FALSE(xdg_videos_folder(env));
  testing::write_file(home / ".config" / "user-dirs.dirs",
                      testing::bytes_of("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                        "XDG_VIDEOS_DIR=\"$HOME/Movies\"\n"));
  // The comment and the desktop entry are passed over, and $HOME is replaced by the value from the
  // map.
  EXPECT_EQ(xdg_videos_folder(env), home / "Movies");
  // From here the file in this folder counts, not the one in ".config"; that one still names
  // Movies, which would hide the missing folder tested next.
  env.vars["XDG_CONFIG_HOME"] = (home / "cfg").string();
  fs::create_directories(home / "cfg");
  testing::write_file(home / "cfg" / "user-dirs.dirs", testing::bytes_of("XDG_VIDEOS_DIR=\"$HOME/Gone\"\n"));
  EXPECT_FALSE(xdg_videos_folder(env));  // only a folder that exists
  testing::write_file(home / "cfg" / "user-dirs.dirs",
                      testing::bytes_of("XDG_VIDEOS_DIR=\"" + (home / "Movies").string() + "\"\n"));
  // An absolute path works as well as one starting with $HOME.
  EXPECT_EQ(xdg_videos_folder(env), home / "Movies");
}

TEST(VideoDialog, TheDialogInTheLauncher) {
  testing::TempDir saves, game;
  testing::write_game_folder(game.path(), {.pack = true});
  testing::write_save_replays(saves / "replay");
  Settings s = settings_with({{"render_scale", "3"}});
  s.set_by_key(SettingSource::CommandLine, "game_dir", game.path().string());
  s.set_by_key(SettingSource::CommandLine, "save_dir", saves.path().string());
  Launcher l(s);
  // The replays tab has to be showing when the harness runs its first frames, as replays() is
  // dereferenced right after.
  l.active_tab = 1;
  testing::UiHarness h(std::move(l), {1280, 960, {}, 1});
  ReplaysTab& tab = *h.ui.replays();
  testing::FakeDialogs dialogs;
  // Set before any click, so no real file dialog can open; the probe below likewise stands in for
  // looking up ffmpeg.
  tab.dialogs = &dialogs;
  tab.video.hooks.probe = [](std::string_view) { return false; };
  h.frame();
  const auto video = first_where(h, "Export video…");
  ASSERT_TRUE(video);
  // A few points inside the text's corner, so the click lands on the button.
  h.click(video->x0 + 4, video->y0 + 4);
  ASSERT_TRUE(tab.video.dialog);
  // The dialog takes its scale from the render_scale setting above.
  EXPECT_EQ(tab.video.dialog->frame_scale, 3u);
  h.frame();
  EXPECT_TRUE(h.painted("Export video: practice_4a.rpy"));
  // The sizes are 640×480 times 1, 2 and 3.
  for (const char* t : {"Size", "640×480", "1280×960", "1920×1440", "Input display", "Hitboxes", "Save as…"})
    EXPECT_TRUE(h.painted(t)) << t;
  EXPECT_TRUE(h.launcher().modal_open);
  // The keys: Up to the hitbox row, Right turns it on; Escape closes the dialog.
  h.frame({Key::Up, Key::Right});
  EXPECT_EQ(tab.video.key_row, 2u);
  EXPECT_TRUE(tab.video.dialog->hitboxes);
  // Escape is used up by the dialog; the returned None shows that it does not reach the launcher
  // as an action.
  EXPECT_EQ(h.frame({Key::Escape}), LauncherAction::None);
  EXPECT_FALSE(tab.video.dialog);
  // modal_open is looked at after another frame, one laid out without the dialog.
  h.frame();
  EXPECT_FALSE(h.launcher().modal_open);

  // Save as… without ffmpeg: the status says so and nothing else happens.
  h.click(video->x0 + 4, video->y0 + 4);
  h.frame();
  const auto save = h.where("Save as…");
  ASSERT_TRUE(save);
  h.click(save->x0 + 4, save->y0 + 4);
  EXPECT_FALSE(tab.video.dialog);
  // The probe comes before the file question, so the user is not asked for a name that could not
  // be used.
  EXPECT_TRUE(dialogs.save_requests.empty());
  h.frame();
  EXPECT_TRUE(h.painted(std::string(tr(UiLanguage::English, "rp_video_no_ffmpeg"))));
}

TEST(VideoDialog, TheProgressLineAndItsCancelInTheTab) {
  testing::TempDir saves, game;
  testing::write_game_folder(game.path(), {.pack = true});
  testing::write_save_replays(saves / "replay");
  Settings s = settings_with({});
  s.set_by_key(SettingSource::CommandLine, "game_dir", game.path().string());
  s.set_by_key(SettingSource::CommandLine, "save_dir", saves.path().string());
  Launcher l(s);
  l.active_tab = 1;
  testing::UiHarness h(std::move(l), {1280, 960, {}, 1});
  ReplaysTab& tab = *h.ui.replays();
  testing::FakeDialogs dialogs;
  dialogs.save = saves / "out.mp4";
  tab.dialogs = &dialogs;
  testing::ScriptedExporter script;
  script.steps = {{120, 4800, 0}};
  // After its one step the script waits for the cancel, so the line stays at frame 120 long enough
  // to be found.
  script.until_cancelled = true;
  tab.video.hooks.probe = [](std::string_view) { return true; };
  tab.video.hooks.run = script;
  tab.video.dialog = VideoDialogState{saves / "replay" / "vlk_01.rpy", 1, false, false};
  // Started by a direct call instead of clicks; from here on the tab's own frames do the polling.
  video_save_as(h.launcher(), tab.video, &dialogs, UiLanguage::English);
  ASSERT_TRUE(tab.video.job);
  // Each round is a whole frame, since the line is painted only once the export thread has
  // reported its step. The limit keeps a stuck export from hanging the test.
  for (int i = 0; i < 2000 && !h.painted("Exporting vlk_01.rpy: frame 120 of about 4800"); ++i) {
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(h.painted("Exporting vlk_01.rpy: frame 120 of about 4800"));
  EXPECT_TRUE(h.painted("Cancel"));
  // Export video is disabled while an export runs.
  bool disabled = false;
  // Runs through all shapes without stopping, so the colour kept is that of the last copy, the
  // text over its outline.
  for (const render::Shape& sh : h.ui.last_shapes)
    if (sh.kind == render::Shape::Kind::Text && sh.galley && sh.galley->text == "Export video…")
      disabled = sh.colour == replays_style::DISABLED;
  EXPECT_TRUE(disabled);
  const auto cancel = h.where("Cancel");
  ASSERT_TRUE(cancel);
  h.click(cancel->x0 + 4, cancel->y0 + 4);
  // The click only asks for the end. Frames go on until one of them finds the thread finished and
  // drops the job, which also writes the status.
  for (int i = 0; i < 2000 && tab.video.job; ++i) {
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(tab.video.job);
  EXPECT_EQ(h.launcher().replay_status, "Video export cancelled");
}

}  // namespace
}  // namespace velk
