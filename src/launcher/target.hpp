// The launcher's focusable controls, and the actions a launcher frame hands
// to the App.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velk {

struct LauncherTarget {
  enum class Kind : std::uint8_t {
    Play, Folder, Row, Developer, Reset, SavesExport, SavesImport, SavesCfg, Action, Choice, Replay, Back, Exit,
  };
  Kind kind = Kind::Play;
  std::string key;         // Row: the setting key; Action, Choice: the UI key
  std::uint32_t index = 0;  // Replay: the line's index

  static LauncherTarget of(Kind kind) { return LauncherTarget{kind, {}, 0}; }
  static LauncherTarget row(std::string_view key) { return LauncherTarget{Kind::Row, std::string(key), 0}; }
  static LauncherTarget action(std::string_view key) { return LauncherTarget{Kind::Action, std::string(key), 0}; }
  static LauncherTarget choice(std::string_view key) { return LauncherTarget{Kind::Choice, std::string(key), 0}; }
  static LauncherTarget replay(std::uint32_t i) { return LauncherTarget{Kind::Replay, {}, i}; }

  bool has_text() const { return kind == Kind::Row || kind == Kind::Action || kind == Kind::Choice; }
  // Equal kinds and, by kind, equal texts or indices; other payloads are ignored.
  friend bool operator==(const LauncherTarget& a, const LauncherTarget& b);
};

// The kind's name, then the payload in brackets: Row("scale"), Replay(3), Play.
std::string describe(const LauncherTarget& target);

// What the launcher shows: the home screen, or the start screen while the
// game starts by itself (AutoStart), while it loads, or after it failed.
enum class StartState : std::uint8_t { Home, AutoStart, Loading, Failed };

// What a launcher frame asks of the App.
enum class LauncherAction : std::uint8_t { Play = 0, Quit = 1, Back = 2, SetFullscreen = 8, None = 255 };

}  // namespace velk
