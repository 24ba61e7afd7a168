/*
 * Carries a replay's video export from the dialog's choices to its reported end. Save as… takes
 * the choices out of the dialog, joins them with the current settings rows into a job and hands
 * that to a worker thread. The launcher keeps a VideoJob that shares the cancel flag and the
 * export status with that worker. Polling reads the status, gives a progress line while the export
 * runs and lets the job go once it has failed or finished. Cancelling only raises the flag, so the
 * job stays until a later poll sees its end.
 */
#include "launcher/video_dialog.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "app/startup.hpp"
#include "platform/dialogs.hpp"
#include "records/replays.hpp"
#include "velk/base/file.hpp"
#include "velk/base/text.hpp"

namespace velk {

namespace fs = std::filesystem;

namespace {

// The export never takes a bigger user-dirs file into account.
constexpr std::uint64_t USER_DIRS_MAX_BYTES = 64 * 1024;

std::string trim_line(std::string_view s) {
  const std::size_t a = s.find_first_not_of(" \t\r");
  // A blank line has to leave here, since substr throws for a start of npos.
  if (a == std::string_view::npos) return {};
  const std::size_t b = s.find_last_not_of(" \t\r");
  return std::string(s.substr(a, b - a + 1));
}

}  // namespace

// This body runs before the members are destroyed, so the flag is up by the time the worker is
// joined. The worker is declared last and therefore goes first, while the shared records are still
// held.
VideoJob::~VideoJob() {
  // The worker ends soon after it sees the flag; the thread joins it then.
  if (cancel) cancel->store(true);
}

VideoDialogState open_video_dialog(const Settings& settings, fs::path replay) {
  VideoDialogState d;
  d.replay = std::move(replay);
  // A fixed factor is brought into the dialog's range: 0 becomes 1 and 5 becomes 3.
  d.frame_scale = settings.render_scale.automatic ? 2u : std::clamp<std::uint32_t>(settings.render_scale.factor, 1, 3);
  d.input_display = settings.input_display <= 3;
  d.hitboxes = settings.hitboxes != 0;
  return d;
}

fs::path video_output_path(fs::path chosen) {
  // "clip.MKV" is kept as typed, while "clip" and "clip.avi" both become "clip.mp4".
  const std::string ext = base::ascii_lower(chosen.extension().string());
  if (ext != ".mp4" && ext != ".mkv") chosen.replace_extension(".mp4");
  return chosen;
}

VideoExportOptions video_options_from_dialog(const VideoDialogState& d, fs::path output, const Settings& settings) {
  VideoExportOptions o(ReplayFileSource{d.replay}, VideoFile{std::move(output)});
  o.scale = d.frame_scale;
  if (d.input_display) o.input_display = settings.input_display <= 3 ? settings.input_display : std::uint8_t{2};
  o.hitboxes = d.hitboxes ? 2 : 0;
  return o;
}

std::optional<fs::path> xdg_videos_folder(const Environment& env) {
  std::optional<fs::path> home;
  if (auto h = env.get("HOME"); h && !h->empty()) home = fs::path(*h);
  else home = env.user_database_home();
  std::optional<fs::path> config;
  // A relative XDG_CONFIG_HOME is ignored, and ".config" under the home folder is used in its
  // place.
  if (auto x = env.get("XDG_CONFIG_HOME"); x && !x->empty() && (*x)[0] == '/') config = fs::path(*x);
  else if (home) config = *home / ".config";
  if (!config) return std::nullopt;
  auto bytes = base::read_file(*config / "user-dirs.dirs", USER_DIRS_MAX_BYTES);
  if (!bytes) return std::nullopt;
  const std::string_view text = base::as_chars(*bytes);
  std::optional<fs::path> found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = trim_line(text.substr(start, end - start));
    start = end + 1;
    constexpr std::string_view KEY = "XDG_VIDEOS_DIR=";
    if (line.compare(0, KEY.size(), KEY) != 0) continue;
    std::string value = line.substr(KEY.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // The name must end after "$HOME": with a home of /home/u, "$HOME/Videos" gives
    // "/home/u/Videos", but "$HOMES/Videos" is not expanded and then fails the test for a leading
    // slash.
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
      if (!home) continue;
      value = home->string() + value.substr(5);
    }
    if (!value.empty() && value[0] == '/') found = fs::path(value);  // the last line counts
  }
  std::error_code ec;
  // Only the last accepted line is tested; if its folder does not exist, an earlier line is not
  // tried instead.
  if (found && fs::is_directory(*found, ec)) return found;
  return std::nullopt;
}

void video_save_as(Launcher& l, VideoExport& video, NativeDialogs* dialogs, UiLanguage lang) {
  if (!video.dialog) return;
  // The choices are copied because the reset destroys them; from here on the dialog is closed,
  // whichever way the function returns.
  const VideoDialogState d = *video.dialog;
  video.dialog.reset();
  if (!video.hooks.probe || !video.hooks.probe("ffmpeg")) {
    set_replay_status(l, std::string(tr(lang, "rp_video_no_ffmpeg")), true);
    return;
  }
  if (!dialogs) return;
  FileDialogRequest request;
  request.title = std::string(tr(lang, "rp_video"));
  request.suggested_name = base::utf8_lossy(d.replay.stem().string()) + ".mp4";
  static constexpr std::string_view MP4[] = {"mp4"}, MKV[] = {"mkv"};
  request = dialog_add_filter(std::move(request), "MP4", MP4);
  request = dialog_add_filter(std::move(request), "MKV", MKV);
  if (video.hooks.videos_folder) request.start_folder = video.hooks.videos_folder();
  const std::optional<fs::path> chosen = dialogs->save_file(request);
  if (!chosen) return;
  const fs::path output = video_output_path(*chosen);
  // The save dialog asked before replacing only the name the user typed.
  std::error_code ec;
  // Typing "clip" when "clip.mp4" exists is refused here, as the user was never asked about that
  // name. The link itself is examined, so a link whose target is gone counts as existing too.
  if (output != *chosen && fs::symlink_status(output, ec).type() != fs::file_type::not_found && !ec) {
    set_replay_status(l, tr_args(lang, "rp_video_failed", {UiArg{"err", base::utf8_lossy(output.string()) + ": already exists"}}),
                      true);
    return;
  }
  // Built from the rows as they stand now, so edits made in the launcher apply to the export.
  const Settings settings = Settings::rebuild(l.rows);
  VideoExportJob job{settings, video_options_from_dialog(d, output, settings), std::make_shared<std::atomic<bool>>(false),
                     std::make_shared<SharedExportStatus>(), video.hooks.repaint};
  l.replay_status.clear();
  l.replay_status_error = false;
  auto running = std::make_unique<VideoJob>();
  running->file_name = base::utf8_lossy(d.replay.filename().string());
  running->output = output;
  // Both pointers are copied before the job is moved into the worker's closure; afterwards the job
  // here no longer holds them.
  running->cancel = job.cancel;
  running->progress = job.status;
  try {
    running->worker = video.hooks.spawn([run = video.hooks.run, job = std::move(job)]() mutable {
      if (run) run(std::move(job));
    });
  } catch (const std::system_error& e) {
    const int code = e.code().value();
    const std::string err = base::IoError{"start", "", std::strerror(code), code}.system_text();
    set_replay_status(l, tr_args(lang, "rp_video_failed", {UiArg{"err", err}}), true);
    return;
  }
  // Stored only after the thread has started, so a failed start never counts as running. Were an
  // older job still held, this assignment would cancel it and wait for its worker.
  video.job = std::move(running);
}

std::optional<VideoProgressLine> poll_video_job(Launcher& l, VideoExport& video, UiLanguage lang) {
  if (!video.job) return std::nullopt;
  const ExportStatus status = video.job->progress->get();
  if (const auto* failed = std::get_if<ExportStatus::Failed>(&status.outcome)) {
    // An empty message is how a cancelled export is told from a failed one.
    if (failed->message.empty()) set_replay_status(l, std::string(tr(lang, "rp_video_cancelled")), false);
    else set_replay_status(l, tr_args(lang, "rp_video_failed", {UiArg{"err", failed->message}}), true);
    video.job.reset();
    return std::nullopt;
  }
  if (std::holds_alternative<ExportStatus::Done>(status.outcome)) {
    set_replay_status(l, tr_args(lang, "rp_video_done", {UiArg{"path", base::utf8_lossy(video.job->output.string())}}), false);
    video.job.reset();
    return std::nullopt;
  }
  const std::uint64_t done = status.progress.done;
  // The total is an estimate that the count may pass: 120 done of 100 is shown as 120 of 120,
  // which keeps the fraction at 1 or below. With both at 0 the total becomes 1, so the division
  // gives 0.
  std::uint64_t total = std::max(status.progress.total, done);
  if (total == 0) total = 1;
  VideoProgressLine line;
  const std::string d = std::to_string(done), t = std::to_string(total);
  line.text = tr_args(lang, "rp_video_running", {UiArg{"file", video.job->file_name}, UiArg{"done", d}, UiArg{"total", t}});
  line.fraction = static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
  // After a cancel the line stays until the worker reports its end, but without the control.
  line.cancel_shown = !video.job->cancel->load();
  return line;
}

void cancel_video_export(VideoExport& video) {
  if (video.job) video.job->cancel->store(true);
}

}  // namespace velk
