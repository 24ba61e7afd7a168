// The editable copy of the settings behind the launcher's and the port menu's
// settings pages: one row per entry with its value as loaded and as edited.
// `collect_entry_values` fills it from `Settings`, `Settings::rebuild` turns it
// back, and port.cfg's `changed_settings` / `persist_settings` save its edits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings.hpp"

namespace velk {

struct SettingsRow {
  Value value;
  Value loaded;
  const Entry* entry = nullptr;
  SettingSource source = SettingSource::Default;
  bool edited = false;

  // Replaces the value; `edited` becomes whether it differs from the loaded one.
  // Returns the kind of the value it replaced.
  ValueTag set_value(Value v);
};

// The native file and folder pickers, behind a seam so that the pages can be
// tested without a desktop. Each call blocks until the user chooses or cancels.
class PathDialog {
 public:
  virtual ~PathDialog() = default;
  // A file dialog with one named filter of extensions (without dots); nothing when cancelled.
  virtual std::optional<std::filesystem::path> pick_file(std::string_view title, std::string_view filter_name,
                                                         std::span<const std::string_view> extensions) = 0;
  // A folder dialog; nothing when cancelled.
  virtual std::optional<std::filesystem::path> pick_folder(std::string_view title) = 0;
};

// The UI text of a dotted key in the pages' language, else the fallback.
using TextLookup = std::function<std::string(std::string_view dotted_key, std::string_view fallback)>;

struct SettingsStore {
  std::vector<SettingsRow> rows;  // one per entry, in table order
  StartupPaths paths;
  bool dev_active = false;        // a developer row came from env, command line or the pages
  bool game_dir_bundled = false;  // game_dir came from the build's own copy of the game
  std::uint8_t state = 0;         // page context; 2 lists every row of a group

  SettingsRow* row(std::string_view key);

  // Opens the path setting's dialog, titled with its help text (looked up as
  // entry.<key>.help), and stores a chosen path as an edit; a cancel changes nothing.
  void pick_path(std::string_view key, PathDialog& dialog, const TextLookup& lookup = {});

  // The step edit of the arrow keys, the +/- buttons and row activation: a
  // bool toggles with `wrap`, else is on exactly when d > 0; a set number on a
  // range moves by 1 (by 5 on ranges of 17 or more) and clamps, never with
  // `wrap`; a choice moves one place, wrapping only with `wrap`. Texts and
  // paths never change. Returns whether the value changed.
  // (Least form written by the launcher; the port menu session owns it.)
  static bool set(SettingsRow& row, std::int32_t d, bool wrap);
};

// A row for an entry from its value text and source.
SettingsRow entry_value(const Entry& entry, std::string_view text, SettingSource source);

SettingsStore collect_entry_values(const Settings& settings);

// The dialog of one path entry; the title is given in the UI language.
std::optional<std::string> pick_entry_path(const Entry& entry, std::string_view title, PathDialog& dialog);

}  // namespace velk
