// The program's settings: one table of 100 entries from which the defaults,
// port.cfg, the VELK_ environment variables, the command line and the settings
// pages all derive, and `Settings`, the resolved value of every entry together
// with the source each value came from.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings.hpp"
#include "settings_parsers.hpp"
#include "touch_layout.hpp"
#include "velk/base/expected.hpp"

namespace velk {

struct Settings;
struct SettingsStore;

enum class EntryTag : std::uint8_t { Bool, Range, Choice, Text, Dir, File };

// The kind of an entry's value with its payload.
struct EntryKind {
  EntryTag tag = EntryTag::Bool;
  std::int64_t min = 0, max = 0;                 // Range, inclusive
  std::span<const std::string_view> choices{};  // Choice: the accepted texts
  std::string_view hint{};                       // Text: the value placeholder
};

// A label for one value of an entry (every choice; special values of the others).
struct ValueWord {
  std::string_view value;
  std::string_view label;
};

// Parses a trimmed text into the settings, or says why not (the field is then untouched).
using SetResult = Expected<void, std::string>;
using Setter = SetResult (*)(Settings&, std::string_view);

enum class Group : std::uint8_t {
  GameData, Language, Display, Sound, Accessibility, Keyboard, Gamepad, Touch, StartGame, Cheats, Tools,
};
inline constexpr std::size_t GROUP_COUNT = 11;
// "game_data", "language", ...: the ids of the groups' UI texts.
extern const std::array<std::string_view, GROUP_COUNT> GROUP_IDS;
// "Game data", "Language", ...: the English group titles, also the help headings.
extern const std::array<std::string_view, GROUP_COUNT> GROUP_TITLES;

struct Entry {
  std::string_view key;
  std::string_view env;
  EntryKind kind;
  std::string_view default_text;  // empty: no default, the value stays unset
  std::string_view label;
  std::string_view summary;
  std::string_view help;
  std::string_view unit;
  std::span<const ValueWord> words;
  Setter setter = nullptr;
  bool developer = false;
  bool user = false;
  bool port_menu = false;
  std::uint8_t group = 0;
  std::uint8_t platforms = 0;  // bit 0 native desktop, bit 1 web, bit 2 Android

  // The kind's pre-checks (a switch text; a Range number within bounds), then the setter.
  SetResult set_from_text(Settings& settings, std::string_view text) const;
};

inline constexpr std::size_t ENTRY_COUNT = 100;
extern const std::array<Entry, ENTRY_COUNT> ENTRIES;

// By key ('-' and '_' alike, ASCII case ignored) or by environment variable
// name, with or without its VELK_ prefix.
const Entry* find_entry(std::string_view name);
std::size_t entry_index(const Entry& entry);

// Where a value came from; `source_text` is what follows "set by " on the pages.
enum class SettingSource : std::uint8_t { Default, Bundled, PortCfg, Env, CommandLine, SettingsScreen };
std::string_view source_text(SettingSource source);

struct SourcedText {
  std::string text;  // the trimmed text that was applied
  SettingSource source = SettingSource::Default;
  bool operator==(const SourcedText&) const = default;
};

struct StartupPaths {
  std::vector<std::filesystem::path> soundfont_dirs;
  std::optional<std::filesystem::path> config_dir;
  std::optional<std::filesystem::path> save_root;
};

struct RenderScale {
  bool automatic = false;
  std::uint32_t factor = 1;  // 1..3 when not automatic
  bool operator==(const RenderScale&) const = default;
};

struct ScreenFx {
  std::int64_t frame = 0;
  std::int64_t type = 0;
  std::array<std::int64_t, 4> params{};
};

// Every setting's resolved value, one field per entry named after its key.
// Percent settings hold fractions; choices hold the byte codes noted.
// A setting that was ignored (a bad value, an unknown key, a line that is no
// setting) is reported here: a warning under velk::settings, which reaches
// the console, "velk.log" and the crash log. While an IgnoredSettingsReport
// lives, each text is reported once however often the sources are read (a
// tool run reads them twice).
void report_ignored_setting(std::string_view text);
class IgnoredSettingsReport {
 public:
  IgnoredSettingsReport();
  ~IgnoredSettingsReport();
  IgnoredSettingsReport(const IgnoredSettingsReport&) = delete;
  IgnoredSettingsReport& operator=(const IgnoredSettingsReport&) = delete;
};

struct Settings {
  StartupPaths paths;
  std::map<std::string, SourcedText, std::less<>> sources;
  bool tool_run = false;
  // The lines of "port.cfg" that were ignored, as "key = value" or as the
  // line stands when it is none, in the file's order.
  std::vector<std::string> ignored_port_cfg_lines;

  std::optional<std::string> game_dir;
  std::optional<std::string> save_dir;
  bool stats = true;
  std::optional<std::string> font;
  std::optional<std::string> soundfont;
  std::uint8_t language = 255;  // 0 ja, 1 en, 2 ru, 255 auto
  std::optional<std::string> game_text;  // absent: follow
  std::uint32_t scale = 1;
  bool fullscreen = false;
  bool vsync = true;
  bool launcher = true;
  bool update_check = true;
  // The update check's test: no setting key writes it; when set, the
  // launcher's start-up check is due only with VELK_UPDATE_JSON present.
  bool update_test = false;
  bool discord = false;
  bool pause_unfocused = true;
  bool integer_scale = false;
  std::uint32_t screen_margin = 0;
  std::uint8_t scale_filter = 1;  // 0 smooth, 1 sharp, 2 nearest
  RenderScale render_scale;
  std::uint8_t screenshot_size = 0;  // 0 game, 1 window
  std::uint8_t input_display = 255;  // 0..3 the corners, 255 off
  float input_display_opacity = 0.8f;
  float volume_master = 1.0f;
  float volume_bgm = 1.0f;
  float volume_se = 1.0f;
  bool mute_unfocused = true;
  bool now_playing = false;
  std::optional<std::uint32_t> audio_buffer;
  std::uint8_t color_filter = 0;  // off, protan, deutan, tritan, high_contrast
  float brightness = 1.0f;
  std::uint8_t hitboxes = 0;  // off, player, all
  KeyMap keys = default_key_map();
  PadMap pads = default_pad_map();
  std::uint8_t touch = 0;       // auto, on, off
  std::uint8_t touch_move = 1;  // drag, stick, fixed
  bool touch_side = false;      // true: left
  float touch_sens = 1.0f;
  float touch_opacity = 0.5f;
  std::uint8_t touch_focus = 0;  // hold, toggle
  bool touch_autofire = true;
  bool touch_mouse = false;
  TouchLayout touch_layout = TouchLayout::default_layout();
  bool markup_ui = false;
  std::optional<std::string> pack;
  std::optional<std::uint16_t> seed;
  std::optional<StageIndex> stage;
  std::uint32_t stage_frame = 0;
  std::uint32_t turbo = 0;
  std::uint32_t test_frames = 4000;
  std::optional<ShotType> player;
  std::optional<std::uint32_t> rank;  // a Difficulty
  std::optional<float> power;
  std::optional<std::uint32_t> replay_save;
  std::optional<std::uint32_t> present_hz;
  std::optional<std::int32_t> anm_mode;
  std::uint8_t continues = 0;
  std::uint8_t replay_speed = 0;
  std::optional<Ending> ending;
  std::optional<std::string> replay;
  std::optional<std::string> input;
  std::optional<std::string> anm;
  std::optional<std::string> drawlog;
  std::uint8_t replay_rate = 3;  // index into 1/4, 1/2, 3/4, 1, 2, 4, 8
  std::optional<std::uint64_t> shot;
  std::optional<std::uint64_t> slot_test;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> shot_size;
  std::optional<std::int64_t> session_rng;
  std::optional<std::pair<std::int64_t, std::int64_t>> session_dump;
  std::optional<std::uint8_t> edump;
  std::vector<std::pair<std::uint64_t, std::uint16_t>> anm_int;  // (frame, id)
  std::vector<float> anm_pos;
  std::vector<std::uint32_t> result_shots;
  bool se_log = false;
  bool session_pb = false;
  bool bdump = false;
  bool idump = false;
  bool sht_dump = false;
  bool invuln = false;
  bool unlock = false;
  std::int32_t enemy_dmg = 0;
  std::optional<std::uint64_t> bomb;
  std::optional<std::vector<std::uint16_t>> clrd;
  std::optional<ScreenFx> screen_fx;

  // The built-in values, without any source recorded.
  static Settings built_in();
  // The built-in values with every non-empty default text applied as `Default`,
  // so that each of those keys shows "default" as its source.
  static Settings defaults_with_sources();
  // The settings pages' rows turned back into settings (see settings_store.hpp).
  static Settings rebuild(const SettingsStore& store);

  // Trims the text and applies it through the entry's setter, recording the
  // source. An empty text is "off" for a switch and no value otherwise. A
  // rejection is logged as "{source} {name}={text}: {message}; ignored"
  // (warning for port.cfg, error for the rest) and changes nothing.
  void apply(SettingSource source, std::string_view name, const Entry& entry, std::string_view text);

  // Finds the entry (failing with "unknown setting {key}"), runs its setter on
  // the trimmed value and records the source on success.
  SetResult set_by_key(SettingSource source, std::string_view key, std::string_view value);
};

// The cheats in effect, in the order invuln, unlock, enemy_dmg, bomb, clrd, screen_fx.
std::vector<std::string_view> active_cheats(const Settings& settings);

// The kind-level reading of a setting text that the settings pages edit.
enum class ValueTag : std::uint8_t { Bool, Int, Choice, Path, Text };

struct Value {
  ValueTag tag = ValueTag::Bool;
  bool flag = false;                  // Bool
  std::optional<std::int64_t> number;  // Int; absent when the text was no number
  std::string text;                   // Choice, Path, Text

  // Never fails: a rejected switch is off, a non-number an absent Int.
  static Value parse(const EntryKind& kind, std::string_view text);
  // "on"/"off", the decimal number or empty, or the text.
  std::string to_text() const;
  // Equal by kind: the flag, the number (or both absent), the text.
  bool same_as(const Value& other) const;
};

}  // namespace velk
