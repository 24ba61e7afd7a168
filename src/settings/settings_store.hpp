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
#include <utility>
#include <variant>
#include <vector>

#include "i18n/i18n.hpp"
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

// What a row shows as its value control: a list of chips or a stepper, a
// slider with its value text, or nothing of its own (the page shows the text).
struct RowControl {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Choices {
    std::optional<std::size_t> selected;  // absent or past the labels: no selection
    std::vector<std::string> labels;      // one per option, in option order
    bool operator==(const Choices&) const = default;
  };
  struct Slider {
    std::string value_text;
    std::string unit_text;  // may be empty
    float fraction = 0.0f;  // 0 at the minimum, 1 at the maximum
    bool operator==(const Slider&) const = default;
  };
  std::variant<None, Choices, Slider> kind;
  bool operator==(const RowControl&) const = default;
};

// One edit of a row's value: choose an option, step by a signed count, or put
// a slider at a fraction of the range.
struct RowEdit {
  enum class Kind : std::uint8_t { Select, Step, Set };
  Kind kind = Kind::Select;
  std::size_t index = 0;    // Select
  std::int32_t delta = 0;   // Step
  float fraction = 0.0f;    // Set

  static RowEdit select(std::size_t i) { return {Kind::Select, i, 0, 0.0f}; }
  static RowEdit step(std::int32_t d) { return {Kind::Step, 0, d, 0.0f}; }
  static RowEdit set(float f) { return {Kind::Set, 0, 0, f}; }
};
// What a row's control gave this frame; none when nothing was activated.
using RowAction = std::optional<RowEdit>;

// A choice some caller offers beside the entry's own (value and shown label).
struct ExtraOption {
  std::string value;
  std::string label;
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
  std::uint8_t state = 0;         // page context: 0 port menu, 1 port menu with touch rows, 2 launcher

  SettingsRow* row(std::string_view key);
  const SettingsRow* row(std::string_view key) const;

  // Whether a row is listed on this store's pages: never game_dir, only rows
  // of this platform, developer rows only while they are shown, and in the
  // port menu only its own rows (touch rows only in state 1).
  bool visible(const SettingsRow& row) const;
  // The keys of the visible rows of one group, in table order.
  std::vector<std::string_view> section_keys(Group group) const;
  // The keys of every visible row, in table order.
  std::vector<std::string_view> visible_keys() const;
  // The groups with a visible row, in page order: sound, display,
  // accessibility, touch, language, game data, keyboard, gamepad, start
  // game, cheats, tools.
  std::vector<Group> sections() const;

  // Label and help of a row in the language, English when untranslated.
  std::pair<std::string, std::string> entry_texts(std::string_view key, UiLanguage lang) const;

  // Opens the path setting's dialog, titled with its help text (looked up as
  // entry.<key>.help), and stores a chosen path as an edit; a cancel changes nothing.
  void pick_path(std::string_view key, PathDialog& dialog, const TextLookup& lookup = {});

  // The step edit of the arrow keys, the +/- buttons and row activation: a
  // bool toggles with `wrap`, else is on exactly when d > 0; a set number on a
  // range moves by d steps of 1 (of 5 on ranges spanning 17 or more) and
  // clamps, never with `wrap`; a choice moves one place whatever the size of
  // d, wrapping only with `wrap`. Texts and paths never change. Returns
  // whether the value changed.
  static bool set(SettingsRow& row, std::int32_t d, bool wrap);
  // A control's edit: a step without wrap; a chosen option (a bool is on for
  // option 1); a slider fraction of a set number's range, rounded half away
  // from zero and kept inside the range. Returns whether the value changed.
  static bool apply_edit(SettingsRow& row, const RowEdit& edit, std::span<const ExtraOption> extras = {});
  // Makes `v` the current value; `edited` says whether it differs from the loaded one.
  static void assign(SettingsRow& row, Value v) { row.set_value(std::move(v)); }
  // The row's control in the language: on/off chips for a bool, a slider for
  // a range, chips for a choice (the extras after the entry's own options).
  static RowControl value_words(const SettingsRow& row, UiLanguage lang, std::span<const ExtraOption> extras = {});
};

// The name of a group in the language.
std::string group_label(UiLanguage lang, Group group);
// The word for one of the entry's values; none when the entry has no word for it.
std::optional<std::string> choice_label(UiLanguage lang, const Entry& entry, std::string_view value);
// The text with its first character upper-cased (ASCII by rule, the rest by
// Unicode's full mapping, so "ß" gives "SS"); the rest is unchanged.
std::string capitalize_first(std::string_view text);

// A row for an entry from its value text and source.
SettingsRow entry_value(const Entry& entry, std::string_view text, SettingSource source);

SettingsStore collect_entry_values(const Settings& settings);

// The dialog of one path entry; the title is given in the UI language.
std::optional<std::string> pick_entry_path(const Entry& entry, std::string_view title, PathDialog& dialog);

// The UI language from the `language` row of the settings pages' rows (the
// row always exists; a store without it is a broken invariant).
UiLanguage current_ui_language(const SettingsStore& store, const SystemLocale& system_locale);

}  // namespace velk
