/*
 * Turns play events into one-line JSON objects and back. Writing visits the event variant to add
 * the members of its kind, then the shared ones; reading goes from line to JSON to kind number,
 * then to the checks of that kind. Both directions use one name table whose positions are the
 * variant's indexes, so the table, the variant and the parser's switch must change together. A
 * line that fails a required check gives no value, and the text cursor moves on to the next.
 */
#include "stats_line.hpp"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

namespace velk {

using nlohmann::json;

namespace {

// Indexed by the variant's index when writing and searched for that index when reading: "bomb"
// sits at 3 because stats::Bomb is alternative 3.
constexpr std::string_view EVENT_NAMES[] = {"start", "stage", "death", "bomb", "spell", "spell_end", "continue", "end"};
constexpr std::string_view MODE_NAMES[] = {"story", "practice", "spell"};
constexpr std::string_view REASON_NAMES[] = {"menu", "ending", "retry", "quit"};

}  // namespace

std::optional<PlayMode> parse_play_mode(std::string_view text) {
  for (std::size_t i = 0; i < std::size(MODE_NAMES); ++i)
    if (text == MODE_NAMES[i]) return static_cast<PlayMode>(i);
  return std::nullopt;
}

RunEndReason parse_run_end_reason(std::string_view text) {
  // Starts at 1 because "menu" is also the fallback; a match at 0 would return the same value.
  for (std::size_t i = 1; i < std::size(REASON_NAMES); ++i)
    if (text == REASON_NAMES[i]) return static_cast<RunEndReason>(i);
  return RunEndReason::Menu;
}

// Clamped so that a value outside the enum cannot index past the table: a mode of 7 reads entry 2,
// "spell".
std::string_view play_mode_name(PlayMode mode) { return MODE_NAMES[std::min<std::size_t>(static_cast<std::size_t>(mode), 2)]; }
std::string_view run_end_reason_name(RunEndReason reason) {
  return REASON_NAMES[std::min<std::size_t>(static_cast<std::size_t>(reason), 3)];
}

std::string_view stats_event_name(const StatsEvent& event) { return EVENT_NAMES[event.index()]; }

std::string stats_event_line(const StatsEvent& event, std::uint64_t t) {
  json j = json::object();  // members kept sorted by key
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, stats::Start>) {
          j["mode"] = play_mode_name(e.mode);
          j["shot"] = e.shot;
          j["diff"] = e.difficulty;
          j["stage"] = e.stage;
        } else if constexpr (std::is_same_v<E, stats::Spell>) {
          j["card"] = e.card;
          j["stage"] = e.stage;
          j["name"] = e.name;
        } else if constexpr (std::is_same_v<E, stats::SpellEnd>) {
          j["card"] = e.card;
          j["captured"] = e.captured;
        } else if constexpr (std::is_same_v<E, stats::End>) {
          j["score"] = e.score;
          j["stage"] = e.stage;
          j["frames"] = e.frames;
          j["reason"] = run_end_reason_name(e.reason);
        } else {
          // Stage, Death, Bomb and Continue come here; a new kind without its own branch compiles
          // only if it has a stage member.
          j["stage"] = e.stage;
        }
      },
      event);
  j["ev"] = stats_event_name(event);
  j["v"] = 1;
  j["t"] = t;
  // An indent of -1 keeps the object on one line, and a line feed inside a spell name is escaped.
  // The replace handler writes U+FFFD for bytes that are not UTF-8, where the default one would
  // throw.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string_view> StatsLines::next() {
  if (pos >= text.size()) return std::nullopt;
  const std::size_t end = text.find('\n', pos);
  const std::size_t stop = end == std::string_view::npos ? text.size() : end;
  std::string_view line = text.substr(pos, stop - pos);
  // Stepping over the line feed means that a text ending in one yields no extra empty line, while
  // two in a row yield an empty line between them.
  pos = end == std::string_view::npos ? text.size() : end + 1;
  return line;
}

namespace {

// A member that is a non-negative integer no larger than max.
std::optional<std::uint64_t> uint_member(const json& j, const char* key, std::uint64_t max) {
  const auto it = j.find(key);
  // True for signed and unsigned integers alike; 1.0 is a float and is refused, as is a literal
  // too large for 64 bits.
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v <= max) return v;
    return std::nullopt;
  }
  const auto v = it->get<std::int64_t>();
  // The sign is tested first, since -1 cast to unsigned would become the largest value and pass a
  // max of U64.
  if (v < 0 || static_cast<std::uint64_t>(v) > max) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

constexpr std::uint64_t U8 = 0xFF, U16 = 0xFFFF, U64 = ~std::uint64_t{0};

}  // namespace

std::optional<StatsLine> parse_stats_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  const json j = json::parse(line.begin(), line.end(), nullptr, false);
  // Bad JSON gives a discarded value instead of an exception, and that is not an object either.
  if (!j.is_object()) return std::nullopt;
  // An empty optional also differs from 1, so a missing or malformed `v` is refused like a wrong
  // one.
  if (uint_member(j, "v", U64) != 1u) return std::nullopt;
  const auto t = uint_member(j, "t", U64);
  if (!t) return std::nullopt;
  const auto ev = j.find("ev");
  if (ev == j.end() || !ev->is_string()) return std::nullopt;
  const std::string& name = ev->get_ref<const std::string&>();
  const auto kind = std::find(std::begin(EVENT_NAMES), std::end(EVENT_NAMES), name);
  if (kind == std::end(EVENT_NAMES)) return std::nullopt;
  const auto index = static_cast<std::size_t>(kind - std::begin(EVENT_NAMES));

  std::uint8_t stage = 0;
  // Kind 5 is spell_end, the one kind written without a stage.
  if (index != 5) {
    const auto s = uint_member(j, "stage", U8);
    if (!s) return std::nullopt;
    stage = static_cast<std::uint8_t>(*s);
  }
  // The event is a placeholder; each case below replaces it or returns none.
  StatsLine out{*t, stats::Stage{stage}};
  switch (index) {
    case 0: {
      const auto shot = uint_member(j, "shot", U8), diff = uint_member(j, "diff", U8);
      const auto m = j.find("mode");
      if (!shot || !diff || m == j.end() || !m->is_string()) return std::nullopt;
      const auto mode = parse_play_mode(m->get_ref<const std::string&>());
      if (!mode) return std::nullopt;
      out.event = stats::Start{*mode, static_cast<std::uint8_t>(*shot), static_cast<std::uint8_t>(*diff), stage};
      break;
    }
    case 1: out.event = stats::Stage{stage}; break;
    case 2: out.event = stats::Death{stage}; break;
    case 3: out.event = stats::Bomb{stage}; break;
    case 4: {
      const auto card = uint_member(j, "card", U16);
      if (!card) return std::nullopt;
      const auto n = j.find("name");
      std::string text = n != j.end() && n->is_string() ? n->get<std::string>() : std::string();
      out.event = stats::Spell{static_cast<std::uint16_t>(*card), stage, std::move(text)};
      break;
    }
    case 5: {
      const auto card = uint_member(j, "card", U16);
      const auto c = j.find("captured");
      if (!card || c == j.end() || !c->is_boolean()) return std::nullopt;
      out.event = stats::SpellEnd{static_cast<std::uint16_t>(*card), c->get<bool>()};
      break;
    }
    case 6: out.event = stats::Continue{stage}; break;
    default: {
      const auto score = uint_member(j, "score", U64), frames = uint_member(j, "frames", U64);
      if (!score || !frames) return std::nullopt;
      const auto r = j.find("reason");
      // A missing or non-string reason does not reject the line; it counts as Menu.
      const RunEndReason reason =
          r != j.end() && r->is_string() ? parse_run_end_reason(r->get_ref<const std::string&>()) : RunEndReason::Menu;
      out.event = stats::End{*score, *frames, stage, reason};
      break;
    }
  }
  return out;
}

std::optional<StatsLine> parse_stats_event(StatsLines& lines) {
  while (auto line = lines.next())
    if (auto event = parse_stats_line(*line)) return event;
  return std::nullopt;
}

}  // namespace velk
