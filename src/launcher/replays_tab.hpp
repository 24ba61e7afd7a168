// The launcher's Replays tab: the list of the replay folder with a summary of
// each file, re-sorted by date or score; import, refresh, watch, copy out,
// video export and delete. The frame's decisions are plain functions over the
// launcher and the tab's state, so that they are checked without painting;
// `ReplaysTab::draw` paints the page and calls them in the frame's order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "imui/context.hpp"
#include "launcher/launcher.hpp"
#include "launcher/video_dialog.hpp"
#include "records/replays.hpp"

namespace velk {

class NativeDialogs;

// The sizes (points) and colours of the tab.
namespace replays_style {
inline constexpr float PAGE_TOP_GAP = 4;
inline constexpr float WIDE_PAGE = 700;  // pages at least this wide get the wide margins
inline constexpr float WIDE_MARGIN = 38, NARROW_MARGIN = 20;
inline constexpr float PAGE_BOTTOM_GAP = 12;
inline constexpr float TOOLBAR_HEIGHT = 47;
inline constexpr float TOOLBAR_TEXT = 19.5f;
inline constexpr float TOOLBAR_GAP = 31.2f;     // between the text buttons, and before the sort chips
inline constexpr float TOOLBAR_HIT_GROW = 6;    // a text button reacts this far around its text
inline constexpr float STATUS_TEXT = 14;
inline constexpr float NOTE_TEXT = 14;
inline constexpr float TITLE_TEXT = 20;
inline constexpr float TITLE_MIN_WRAP = 40;
inline constexpr float SECOND_TEXT = 14;
inline constexpr float SCORE_TEXT = 16;
inline constexpr float DETAIL_TEXT = 13;
inline constexpr float BUTTON_TEXT = 17;
inline constexpr float BUTTON_HIT_GROW_X = 14;  // a row button reacts this far left and right of its text
inline constexpr float BUTTON_GAP = 22.4f;
inline constexpr float BUTTON_GAP_TOUCH = 38.4f;
inline constexpr float BUTTON_LINE = 30.4f;
inline constexpr float BUTTON_LINE_TOUCH = 48;
inline constexpr float TOUCH_RIGHT_MARGIN = 28;  // the touch layout's buttons stop this far before the edge
inline constexpr float NARROW_TOUCH_WIDTH = 420;  // a narrower touch row shows its buttons only when focused
inline constexpr float CHEVRON_TEXT = 20;
inline constexpr float ROW_PAD_X = 10;  // the row's texts start this far inside its focus background
inline constexpr float PROGRESS_BAR_ROW = 14;
inline constexpr float CANCEL_LINE_HEIGHT = 47;
inline constexpr float MODAL_WIDTH = 460;
inline constexpr float MODAL_PAD = 20;
inline constexpr float MODAL_GAP = 12;
inline constexpr float MODAL_TEXT = 16;
inline constexpr render::Rgba TEXT = imui::colour::TEXT;          // #C4BCCB
inline constexpr render::Rgba BRIGHT = imui::colour::BRIGHT;      // #FCFCFC hovered or focused
inline constexpr render::Rgba SECONDARY = imui::colour::HELP;     // #B6AEBF
inline constexpr render::Rgba MUTED = imui::colour::MUTED;        // #9A93A6
inline constexpr render::Rgba INFO = imui::colour::DIM;           // #8C8698
inline constexpr render::Rgba ERROR = imui::colour::MISSING;      // #ECC0C3
inline constexpr render::Rgba DISABLED = imui::colour::DISABLED;  // #5F5866
}  // namespace replays_style

// What a row's button does.
enum class ReplayAction : std::uint8_t { Watch, ExportVideo, Export, Delete };

struct ReplayButton {
  ReplayAction action;
  std::string label;
  bool enabled = true;
  bool operator==(const ReplayButton&) const = default;
};

// The row's buttons left to right: a damaged entry has only Delete; Watch
// needs the watch permission, Export video that too and no running export.
std::vector<ReplayButton> replay_row_buttons(const ReplaySummary& entry, bool watch_allowed, bool export_running,
                                             UiLanguage language);

// The texts of a row: the title, the line below it (the player name, or the
// damaged note), the right-aligned score and the detail line.
struct ReplayRowTexts {
  std::string title, second, score, detail;
  bool operator==(const ReplayRowTexts&) const = default;
};
ReplayRowTexts replay_row_texts(const ReplaySummary& entry, UiLanguage language);

// Where each button of the given label widths goes, relative to the top left
// of the button block: left to right with the gap, a new line for a button
// that would pass the width (unless it is the first of its line).
struct ButtonFlow {
  std::vector<render::PointXY> at;
  float height = 0;  // the lines' total height
};
ButtonFlow flow_row_buttons(std::span<const float> widths, float row_width, bool touch);

// The touch layout: touch input, or the launcher drawn for fingers.
bool replays_touch_layout(const Launcher& launcher);
// A touch-layout row narrower than 420 points, which shows its buttons only
// while focused and otherwise a chevron.
bool narrow_touch_row(bool touch, float row_width);

// Watching is allowed when the game folder holds the game's data and no row
// has an invalid value, as for Play.
bool watch_allowed(const Launcher& launcher);

// Whether activating the row starts Watch.
bool row_activation_watches(bool allowed, bool damaged, bool narrow_touch);

// The toolbar's pending activation (the Choice "rp_sort"), consumed: the
// activate key opens the import; Right chooses Score and Left Date.
struct ToolbarRequest {
  bool import = false;
  std::optional<bool> sort_by_score;
};
ToolbarRequest take_toolbar_request(Launcher& launcher);

// The files the rows of one frame chose; the last row to choose wins.
struct RowChoices {
  std::optional<std::filesystem::path> watch, video;
};

// The tab: the list, the order, the open delete confirmation and the video
// export, and the dialogs it opens.
class ReplaysTab final : public LauncherTab {
 public:
  std::optional<std::vector<ReplaySummary>> replay_list;
  bool sort_by_score = false;
  std::optional<std::filesystem::path> pending_delete;
  VideoExport video;
  NativeDialogs* dialogs = nullptr;
  std::size_t delete_choice = 1;  // the confirmation's button under the keys: 0 Delete, 1 Cancel

  void forget() override { replay_list.reset(); }
  LauncherAction draw(Launcher& launcher, LauncherFrame& frame, render::PointRect page) override;
};

struct PageArea;

// One frame of the tab on the page, in the frame's order; Play when a row
// chose Watch.
LauncherAction replays_tab(Launcher& launcher, LauncherFrame& frame, PageArea& area, ReplaysTab& tab);

// Stores the order and re-sorts a held list in place.
void set_replay_sort(ReplaysTab& tab, bool by_score);

// The list, scanned when none is held: the replay folder's, or empty without one.
const std::vector<ReplaySummary>& ensure_replay_list(const Launcher& launcher, ReplaysTab& tab);

// Import: the multi-file picker, then the launcher's replay import.
void import_picked_replays(Launcher& launcher, NativeDialogs* dialogs, UiLanguage language);

// Export: the folder picker, then a copy of the replay into the folder.
void export_replay_copy(Launcher& launcher, NativeDialogs* dialogs, const std::filesystem::path& replay,
                        UiLanguage language);

// The delete confirmation's Delete: the file removed, the status set, the
// confirmation closed and the list scanned again.
void delete_pending_replay(Launcher& launcher, ReplaysTab& tab, UiLanguage language);

// Watch: the replay row set to the file's full path; gives Play.
LauncherAction watch_replay(Launcher& launcher, const std::filesystem::path& replay);

// One row's action taken as soon as the row is drawn.
void take_row_action(Launcher& launcher, ReplaysTab& tab, RowChoices& choices, ReplayAction action,
                     const ReplaySummary& entry, UiLanguage language);

// The video dialog for the file, with the defaults of the current settings
// (an open one is replaced).
void open_replay_video_dialog(const Launcher& launcher, ReplaysTab& tab, const std::filesystem::path& replay);

// The label shown while files are dragged over the launcher's window.
std::string replay_drop_hint(UiLanguage language);

}  // namespace velk
