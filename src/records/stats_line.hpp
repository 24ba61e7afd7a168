// The lines of "stats.jsonl": one event per line as a compact JSON object
// with its members in byte order of their keys, and the reader that skips
// every line it does not accept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velk {

inline constexpr std::string_view STATS_FILE_NAME = "stats.jsonl";
inline constexpr std::string_view STATS_LOG = "velk::stats";

enum class PlayMode : std::uint8_t { Story = 0, Practice = 1, Spell = 2 };
enum class RunEndReason : std::uint8_t { Menu = 0, Ending = 1, Retry = 2, Quit = 3 };

// "story", "practice", "spell"; anything else is no mode.
std::optional<PlayMode> parse_play_mode(std::string_view text);
// "quit", "retry", "ending"; anything else counts as the menu.
RunEndReason parse_run_end_reason(std::string_view text);
std::string_view play_mode_name(PlayMode mode);
std::string_view run_end_reason_name(RunEndReason reason);

namespace stats {
struct Start {
  PlayMode mode = PlayMode::Story;
  std::uint8_t shot = 0;
  std::uint8_t difficulty = 0;
  std::uint8_t stage = 0;
  bool operator==(const Start&) const = default;
};
struct Stage {
  std::uint8_t stage = 0;
  bool operator==(const Stage&) const = default;
};
struct Death {
  std::uint8_t stage = 0;
  bool operator==(const Death&) const = default;
};
struct Bomb {
  std::uint8_t stage = 0;
  bool operator==(const Bomb&) const = default;
};
struct Spell {
  std::uint16_t card = 0;
  std::uint8_t stage = 0;
  std::string name;  // UTF-8; empty when the line had none
  bool operator==(const Spell&) const = default;
};
struct SpellEnd {
  std::uint16_t card = 0;
  bool captured = false;
  bool operator==(const SpellEnd&) const = default;
};
struct Continue {
  std::uint8_t stage = 0;
  bool operator==(const Continue&) const = default;
};
struct End {
  std::uint64_t score = 0;   // as shown: the stored score × 10
  std::uint64_t frames = 0;  // logic frames played, pauses left out
  std::uint8_t stage = 0;
  RunEndReason reason = RunEndReason::Menu;
  bool operator==(const End&) const = default;
};
}  // namespace stats

// One event, the kinds in the order of their numbers 0..7.
using StatsEvent = std::variant<stats::Start, stats::Stage, stats::Death, stats::Bomb, stats::Spell, stats::SpellEnd,
                                stats::Continue, stats::End>;

// The `ev` name of the event's kind.
std::string_view stats_event_name(const StatsEvent& event);

// One line of the file without its line feed: the members in byte order of
// their keys, `v` 1 and `t` the given seconds since 1970.
std::string stats_event_line(const StatsEvent& event, std::uint64_t t);

struct StatsLine {
  std::uint64_t t = 0;
  StatsEvent event;
  bool operator==(const StatsLine&) const = default;
};

// One line (without its line feed; a carriage return at its end is dropped)
// as an event, or none when the line is not a valid event.
std::optional<StatsLine> parse_stats_line(std::string_view line);

// The lines of a whole text, split at line feeds.
struct StatsLines {
  std::string_view text;
  std::size_t pos = 0;
  // The next line; none at the end of the text.
  std::optional<std::string_view> next();
};

// The next valid line of the text, skipping invalid ones; none at the end.
std::optional<StatsLine> parse_stats_event(StatsLines& lines);

}  // namespace velk
