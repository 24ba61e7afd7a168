// The launcher's one record: the editable settings rows, the navigation
// state and what the screens keep between frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imui/frame.hpp"
#include "launcher/installed_packs.hpp"
#include "launcher/target.hpp"
#include "launcher/title_picture.hpp"
#include "i18n/i18n.hpp"
#include "settings/settings_store.hpp"
#include "translations/translations.hpp"
#include "update/update_phase.hpp"

namespace velk {

// A launcher tab (Settings, Replays, Stats). `forget` drops what the tab
// loaded, so that it scans or loads again when next shown.
struct Launcher;
struct LauncherFrame;
class LauncherPad;

class LauncherTab {
 public:
  virtual ~LauncherTab() = default;
  virtual void forget() = 0;
  // Paints the tab's page inside its scroll area, whose rectangle is `page`;
  // an action other than None is the frame's result.
  virtual LauncherAction draw(Launcher&, LauncherFrame&, render::PointRect /*page*/) { return LauncherAction::None; }
};

// The saves actions of the Settings tab: exporting and importing the save
// folder, implemented beside the saves zip.
class SavesActions {
 public:
  virtual ~SavesActions() = default;
  virtual void export_saves(std::string& status) = 0;
  virtual void import_saves(bool with_settings, std::string& status) = 0;
};

enum class InputMode : std::uint8_t { Pointer = 0, Keys = 1, Touch = 2 };

struct PendingRequest {
  LauncherTarget target;
  std::int8_t step = 0;  // -1 Left, +1 Right, 0 activate
};

struct Launcher {
  Launcher() = default;
  // A launcher over the settings: their rows; the text of "last_error.txt"
  // in the config folder when it holds more than white space; the update
  // check pending when `update_check` is on (and, under the update test,
  // only with VELK_UPDATE_JSON set), else off.
  explicit Launcher(const Settings& settings);

  StartState start_state = StartState::Home;
  std::string failure;  // Failed: the message
  // The first line of "port.cfg" the settings ignored, for the home screen's
  // notice; none when every line took.
  std::optional<std::string> ignored_port_cfg_line;
  SettingsStore rows;
  bool developer_shown = false;
  bool reset_armed = false;
  bool saves_import_cfg = false;
  std::string saves_status;
  std::uint8_t saves_status_kind = 2;  // of saves_status: 0 done, 1 failed, 2 nothing to show
  std::uint8_t active_tab = 0;  // 0 Settings, 1 Replays, 2 Stats
  // The setting key of the keyboard binding row that waits for a key.
  std::optional<std::string> key_capture;

  // Navigation.
  InputMode input_mode = InputMode::Pointer;
  std::optional<LauncherTarget> focus;
  std::optional<LauncherTarget> hovered_target;
  std::optional<LauncherTarget> remembered_target;
  std::vector<LauncherTarget> frame_targets;
  bool scroll_to_focus = false;
  std::optional<PendingRequest> pending_request;

  // The per-frame state outside the toolkit.
  imui::FrameState frame;

  // The home screen's height class and label column of the last frame.
  bool compact_height = false, medium_height = false;
  float label_width = 0;
  TitlePicture title_picture;
  std::optional<std::string> last_error_text;
  // The update check of this launcher and a self-update's handles; the hooks
  // reach the window, the service and the installer.
  UpdatePhase update_phase;
  UpdateHooks update_hooks;
  // The pad binding row that waits for a button, and since when (monotonic).
  struct PadCapture {
    std::string key;
    std::chrono::steady_clock::time_point since;
  };
  std::optional<PadCapture> pad_capture;
  std::uint32_t pad_prev_buttons = 0;
  // The pad the gamepad section polls (none without a pad service), and the
  // monotonic clock of the pad capture (empty: the steady clock).
  LauncherPad* gamepad = nullptr;
  std::function<std::chrono::steady_clock::time_point()> clock;
  std::string replay_status;  // the Replays tab's status line
  bool replay_status_error = false;
  // A page shows a modal window: the keys are left to it.
  bool modal_open = false;

  // The translations state (made only with a config folder) and the packs
  // found on the device, with the key the list was built from.
  std::optional<TranslationsContext> translations;
  std::vector<InstalledPack> installed_packs;
  std::optional<PackListKey> pack_list_key;
  std::string language_filter;  // the Translations section's filter text

  // Seams filled by their owners; absent until they land.
  LauncherTab* settings_tab = nullptr;
  LauncherTab* replays_tab = nullptr;
  LauncherTab* stats_tab = nullptr;
  SavesActions* saves = nullptr;
  // Opens the game-folder dialog and stores a chosen folder in the game_dir row.
  std::function<void(Launcher&)> pick_game_folder;
  PathDialog* path_dialog = nullptr;
};

// Whether the game_dir row names a folder with the game data.
bool has_game_data(const Launcher& launcher);

// Sets the input mode from this frame's input and clears the hovered target;
// the home and failure screens call it first in each frame.
void begin_launcher_input(Launcher& launcher, const imui::FrameInput& input);

// The frame's key step; see nav.cpp.
LauncherAction launcher_nav_input(Launcher& launcher, imui::FrameInput& input);

// Records a target drawn this frame; hovered: the pointer is over it.
void register_nav_target(Launcher& launcher, const LauncherTarget& target, bool pointer_over, bool clicked);

// Keys mode and focus on it, or pointer mode and the pointer on it.
bool is_nav_focused(const Launcher& launcher, const LauncherTarget& target);

// Performs what the focused target stands for.
LauncherAction activate_launcher_target(Launcher& launcher);

// The parser's complaint about the row's current value, if any.
std::optional<std::string> row_value_error(const SettingsRow& row);

// The help line of a target, first letter upper-cased.
std::string target_help_text(const Launcher& launcher, const LauncherTarget& target, UiLanguage language);

// Upper-cases the first character unless the first word holds a full stop; a
// blank text gives an empty one.
std::string help_first_letter(std::string_view text);

// Whether the hovered target differs from the remembered one; then remembers it.
bool hover_changed(Launcher& launcher);

// The save folder of the launcher's rows joined with "replay"; none without a
// save folder. The folder is not created.
std::optional<std::filesystem::path> replay_folder(const Launcher& launcher);

}  // namespace velk
