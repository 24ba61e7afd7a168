// The Replays tab's decisions; the painting is in replays_tab_draw.cpp.
#include "launcher/replays_tab.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "launcher/list_helpers.hpp"
#include "launcher/replay_import.hpp"
#include "platform/dialogs.hpp"
#include "settings/settings.hpp"
#include "velk/base/file.hpp"
#include "velk/base/text.hpp"

namespace velk {

namespace fs = std::filesystem;
using Kind = LauncherTarget::Kind;

std::vector<ReplayButton> replay_row_buttons(const ReplaySummary& entry, bool allowed, bool export_running,
                                             UiLanguage lang) {
  // Shared by both cases and enabled in each, since pressing it only asks for confirmation and a
  // damaged file can still be removed.
  const ReplayButton del{ReplayAction::Delete, std::string(tr(lang, "rp_delete")) + "…", true};
  if (entry.damaged()) return {del};
  return {
      {ReplayAction::Watch, std::string(tr(lang, "rp_watch")), allowed},
      {ReplayAction::ExportVideo, std::string(tr(lang, "rp_video")), allowed && !export_running},
      {ReplayAction::Export, std::string(tr(lang, "rp_export")), true},
      del,
  };
}

ReplayRowTexts replay_row_texts(const ReplaySummary& entry, UiLanguage lang) {
  ReplayRowTexts t;
  // Without replay info only the file name and the damaged note can be shown; score and detail
  // stay empty.
  if (!entry.replay_info) {
    t.title = entry.file_name;
    t.second = std::string(tr(lang, "rp_damaged"));
    return t;
  }
  const ReplayListInfo& info = *entry.replay_info;
  // A dash takes the place of a missing stage here, and of an empty player name below.
  const std::string stage = info.last_stage ? choice_text(lang, "stage", *info.last_stage) : std::string("-");
  t.title = fmt::format("{} · {} · {}", choice_text(lang, "player", info.shot_type),
                        choice_text(lang, "rank", info.difficulty), stage);
  if (info.practice) t.title += " · " + std::string(tr(lang, "rp_practice"));
  t.second = info.player_name.empty() ? std::string("-") : info.player_name;
  t.score = grouped_number(info.score);
  const std::string slow = fmt::format("{:.2f}", info.slowdown);
  t.detail = tr_args(lang, "rp_detail", {UiArg{"file", entry.file_name}, UiArg{"date", info.date_text}, UiArg{"slow", slow}});
  return t;
}

ButtonFlow flow_row_buttons(std::span<const float> widths, float row_width, bool touch) {
  using namespace replays_style;
  const float gap = touch ? BUTTON_GAP_TOUCH : BUTTON_GAP;
  const float line = touch ? BUTTON_LINE_TOUCH : BUTTON_LINE;
  const float limit = touch ? row_width - TOUCH_RIGHT_MARGIN : row_width;
  ButtonFlow flow;
  float x = 0, y = 0;
  for (const float w : widths) {
    // For widths 60, 60, 60 in a 200 point mouse row, the buttons go to x = 0 and 82.4; the third
    // would end at 224.8, so it moves to (0, 30.4) and the height becomes 60.8. The x > 0 test
    // lets a button wider than the row stay first on its line instead of leaving an empty line
    // above it.
    if (x > 0 && x + w > limit) {
      x = 0;
      y += line;
    }
    flow.at.push_back({x, y});
    x += w + gap;
  }
  flow.height = widths.empty() ? 0 : y + line;
  return flow;
}

bool replays_touch_layout(const Launcher& l) { return l.input_mode == InputMode::Touch || l.frame.touch_style; }

bool narrow_touch_row(bool touch, float row_width) { return touch && row_width < replays_style::NARROW_TOUCH_WIDTH; }

bool watch_allowed(const Launcher& l) {
  if (!has_game_data(l)) return false;
  for (const SettingsRow& row : l.rows.rows)
    if (row_value_error(row)) return false;
  return true;
}

bool row_activation_watches(bool allowed, bool damaged, bool narrow_touch) { return allowed && !damaged && !narrow_touch; }

ToolbarRequest take_toolbar_request(Launcher& l) {
  ToolbarRequest r;
  // A request for another target is left pending for whoever handles that target.
  if (!l.pending_request || l.pending_request->target != LauncherTarget::choice("rp_sort")) return r;
  // Copied out first, because the reset destroys the request that holds it.
  const std::int8_t step = l.pending_request->step;
  l.pending_request.reset();
  // Zero is the activate key; a positive step sorts by score and a negative one by date.
  // sort_by_score stays unset for an import, so the order is then left alone.
  if (step == 0) r.import = true;
  else r.sort_by_score = step > 0;
  return r;
}

void set_replay_sort(ReplaysTab& tab, bool by_score) {
  if (tab.sort_by_score == by_score) return;
  tab.sort_by_score = by_score;
  // With no list held, storing the order is enough: the next scan is given it.
  if (tab.replay_list) sort_replays(*tab.replay_list, by_score);
}

const std::vector<ReplaySummary>& ensure_replay_list(const Launcher& l, ReplaysTab& tab) {
  if (!tab.replay_list) {
    const std::optional<fs::path> folder = replay_folder(l);
    // The empty list is held as well, so a missing folder is not looked up again until the list is
    // forgotten. The reference returned points into the tab and dies when replay_list is reset, as
    // forget and delete_pending_replay do.
    tab.replay_list = folder ? scan_replay_folder(*folder, tab.sort_by_score) : std::vector<ReplaySummary>{};
  }
  return *tab.replay_list;
}

void import_picked_replays(Launcher& l, NativeDialogs* dialogs, UiLanguage lang) {
  if (!dialogs) return;
  static constexpr std::string_view RPY[] = {"rpy", "RPY"};
  FileDialogRequest request;
  request.title = std::string(tr(lang, "rp_import"));
  request = dialog_add_filter(std::move(request), "rpy", RPY);
  const std::vector<fs::path> picked = dialogs->open_files(request);
  // A cancelled picker leaves the status line and the list as they were; import_replays would
  // report zero files and drop the list.
  if (picked.empty()) return;
  std::vector<std::string> paths;
  for (const fs::path& p : picked) paths.push_back(p.string());
  import_replays(l, paths, lang);
}

void export_replay_copy(Launcher& l, NativeDialogs* dialogs, const fs::path& replay, UiLanguage lang) {
  if (!dialogs) return;
  const std::optional<fs::path> folder = dialogs->pick_folder(tr(lang, "rp_export"));
  // Cancelling the folder picker likewise keeps the previous status.
  if (!folder) return;
  auto written = copy_replay_into(replay, *folder);
  // File names need not be valid UTF-8, so the path is converted before it goes into the status
  // text.
  if (written) set_replay_status(l, tr_args(lang, "rp_exported", {UiArg{"path", base::utf8_lossy(written->string())}}), false);
  else set_replay_status(l, tr_args(lang, "rp_export_failed", {UiArg{"err", written.error()}}), true);
}

void delete_pending_replay(Launcher& l, ReplaysTab& tab, UiLanguage lang) {
  if (!tab.pending_delete) return;
  // Copied because the next line clears the optional that owns the path.
  const fs::path path = *tab.pending_delete;
  tab.pending_delete.reset();
  // Both resets come before the removal, so a failed delete also closes the confirmation and
  // causes a new scan, which shows what is really in the folder.
  tab.replay_list.reset();
  if (::unlink(path.c_str()) == 0) {
    const std::string file = base::utf8_lossy(path.filename().string());
    set_replay_status(l, tr_args(lang, "rp_deleted", {UiArg{"file", file}}), false);
  } else {
    // Saved at once, since building the strings below could overwrite errno.
    const int err = errno;
    const std::string reason = base::IoError{"remove", path.string(), std::strerror(err), err}.system_text();
    set_replay_status(l, base::utf8_lossy(path.string()) + ": " + reason, true);
  }
}

LauncherAction watch_replay(Launcher& l, const fs::path& replay) {
  // The path is parsed according to the row's own kind, so the row holds the type of value its
  // setting expects.
  if (SettingsRow* row = l.rows.row("replay")) row->set_value(Value::parse(row->entry->kind, replay.string()));
  return LauncherAction::Play;
}

void take_row_action(Launcher& l, ReplaysTab& tab, RowChoices& choices, ReplayAction action, const ReplaySummary& entry,
                     UiLanguage lang) {
  // Watch and video are only noted for later in the frame, while Export opens its folder picker
  // right away. Delete just records the path: the file and the held list, which `entry` may refer
  // into, stay untouched until delete_pending_replay runs.
  switch (action) {
    case ReplayAction::Watch: choices.watch = entry.file_path; break;
    case ReplayAction::ExportVideo: choices.video = entry.file_path; break;
    case ReplayAction::Export: export_replay_copy(l, tab.dialogs, entry.file_path, lang); break;
    case ReplayAction::Delete: tab.pending_delete = entry.file_path; break;
  }
}

void open_replay_video_dialog(const Launcher& l, ReplaysTab& tab, const fs::path& replay) {
  // The settings are rebuilt from the rows as they stand now, so edits made in the launcher
  // already count as the dialog's defaults.
  tab.video.dialog = open_video_dialog(Settings::rebuild(l.rows), replay);
}

std::string replay_drop_hint(UiLanguage lang) { return std::string(tr(lang, "rp_drop")); }

}  // namespace velk
