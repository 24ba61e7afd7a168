// The Replays tab's video export: the dialog that chooses the picture size
// and the two overlays, Save as… with the ffmpeg check and the save dialog,
// the export thread with its shared status, and the progress line with its
// cancel control while the export runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "i18n/i18n.hpp"
#include "launcher/launcher.hpp"
#include "records/videoexport.hpp"
#include "velk/render/paint_list.hpp"

namespace velk {

class Environment;
class NativeDialogs;
struct LauncherFrame;
struct PageArea;

// The open dialog: the replay and the choices made so far.
struct VideoDialogState {
  std::filesystem::path replay;
  std::uint32_t frame_scale = 1;  // 1..3
  bool input_display = false;
  bool hitboxes = false;
  bool operator==(const VideoDialogState&) const = default;
};

// A running export: the worker thread (asked to cancel and joined when the
// record goes), the replay's file name, the output and the shared records.
struct VideoJob {
  std::string file_name;
  std::filesystem::path output;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::shared_ptr<SharedExportStatus> progress;
  std::jthread worker;

  VideoJob() = default;
  VideoJob(const VideoJob&) = delete;
  VideoJob& operator=(const VideoJob&) = delete;
  ~VideoJob();
};

// Starts the thread that runs the body; may throw std::system_error.
using ThreadSpawner = std::function<std::jthread(std::function<void()>)>;

// What Save as… reaches outside the launcher; tests replace each.
struct VideoExportHooks {
  std::function<bool(std::string_view)> probe = probe_ffmpeg;
  std::function<void(VideoExportJob)> run = start_video_export;
  ThreadSpawner spawn = [](std::function<void()> body) { return std::jthread(std::move(body)); };
  // The save dialog's start folder.
  std::function<std::optional<std::filesystem::path>()> videos_folder;
  RepaintRequest repaint;
};

// The dialog and the export of the tab.
struct VideoExport {
  std::optional<VideoDialogState> dialog;
  std::unique_ptr<VideoJob> job;
  VideoExportHooks hooks;
  // The dialog's row and button under the keys: rows 0..2 the chips, 3 the buttons.
  std::size_t key_row = 3, key_button = 0;

  bool running() const { return job != nullptr; }
};

// The Replays tab's status line: a message, shown as an error or as information.
inline void set_replay_status(Launcher& launcher, std::string text, bool error) {
  launcher.replay_status = std::move(text);
  launcher.replay_status_error = error;
}

// The dialog for a replay with the settings' defaults: the picture size from
// render_scale (auto: 2), the switches on when their settings are not off.
VideoDialogState open_video_dialog(const Settings& settings, std::filesystem::path replay);

// The chosen file with the extension "mp4" unless it already ends in mp4 or
// mkv (in any letter case).
std::filesystem::path video_output_path(std::filesystem::path chosen);

// The export's options for the dialog's choices; the input corner is the
// input_display setting's, bottom-left when that is off.
VideoExportOptions video_options_from_dialog(const VideoDialogState& dialog, std::filesystem::path output,
                                             const Settings& settings);

// The user's videos folder: XDG_VIDEOS_DIR of "user-dirs.dirs" in the XDG
// config folder, $HOME expanded; none unless it names an existing folder.
std::optional<std::filesystem::path> xdg_videos_folder(const Environment& env);

// Save as…: closes the dialog, checks for ffmpeg, asks for the output file,
// and starts the export thread. Every outcome but a cancelled save dialog
// and a started export is written into the tab's status.
void video_save_as(Launcher& launcher, VideoExport& video, NativeDialogs* dialogs, UiLanguage language);

// A text and its colour.
struct RichText {
  std::string text;
  render::Rgba colour;
};
// The text in the muted colour #9A93A6.
RichText muted_rich_text(std::string text);

// One labelled row of chips, 420 × 40 points at (x, y), its label in a
// 170-point column; the index chosen this frame, if another.
std::optional<std::size_t> video_scale_chips(render::Painter& painter, const std::string& label,
                                             const std::vector<std::string>& choices, std::size_t current, float x,
                                             float y, bool focused);

// The dialog's modal window, while `video.dialog` is open: its choices, then
// Save as… or Cancel (a click outside and Escape cancel too).
void video_export_dialog(Launcher& launcher, LauncherFrame& frame, VideoExport& video, NativeDialogs* dialogs);

// What the tab shows of a running export.
struct VideoProgressLine {
  std::string text;      // "Exporting {file}: frame {done} of about {total}"
  float fraction = 0;    // of the bar
  bool cancel_shown = false;
};

// Polls the export: at its end the status says how it ended and the job is
// let go (none is returned); while it runs, its progress line.
std::optional<VideoProgressLine> poll_video_job(Launcher& launcher, VideoExport& video, UiLanguage language);

// The cancel line's activation: asks the export to stop.
void cancel_video_export(VideoExport& video);

}  // namespace velk
