/*
 * Turns per-frame readings of the game world into a log of play events, one JSON object per line,
 * and reads such lines back. Each frame a plain observation is copied from the world, the
 * recorder's step compares it with the state it kept from earlier frames, and the resulting events
 * are appended to a file in the save folder as one batch. Frames must be fed in order, and a final
 * finish closes a run still open when the program stops. Reading splits text into lines and skips
 * those that do not parse.
 */
#include "stats.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

#include "velk/base/log.hpp"
#include "velk/base/sjis.hpp"
#include "platform/root.hpp"
#include "settings.hpp"
#include "velk/core/enemy.hpp"
#include "velk/core/player.hpp"
#include "velk/core/supervisor.hpp"
#include "velk/core/world.hpp"

namespace velk {

using nlohmann::json;

namespace {

// The position in this table is the event's index in the StatsEvent variant, and the parser
// switches on the same positions, so the three must change together.
constexpr std::string_view EVENT_NAMES[] = {"start", "stage", "death", "bomb", "spell", "spell_end", "continue", "end"};
constexpr std::string_view MODE_NAMES[] = {"story", "practice", "spell"};
constexpr std::string_view REASON_NAMES[] = {"menu", "ending", "retry", "quit"};
constexpr std::uint8_t LAST_STAGE = 8;
constexpr std::int32_t LAST_DIFFICULTY = 4;

// The stage change scene counts as in game, so passing from one stage to the next does not end the
// run.
bool in_game(std::int32_t scene) { return scene == core::SCENE_PLAY || scene == core::SCENE_NEXT_STAGE; }

// The minimum is taken in 64 bits before narrowing, so 256 gives 8 instead of wrapping to 0.
std::uint8_t capped_stage(std::uint64_t stage) { return static_cast<std::uint8_t>(std::min<std::uint64_t>(stage, LAST_STAGE)); }

// The score as shown; a score that went negative counts as 0.
std::uint64_t shown_score(std::uint64_t stored) {
  // The stored bits are read as signed: 1234 gives 12340, while a value with the top bit set gives
  // 0.
  const auto s = static_cast<std::int64_t>(stored);
  return s < 0 ? 0 : static_cast<std::uint64_t>(s) * 10u;
}

// How far the counter rose above the snapshot (never below 0).
std::uint32_t rise(std::int32_t now, std::int32_t snapshot) {
  // Widening to 64 bits keeps the subtraction from overflowing. A negative snapshot counts as 0,
  // so now 2 against snapshot -1 gives 2, not 3.
  const std::int64_t d = static_cast<std::int64_t>(now) - std::max<std::int64_t>(snapshot, 0);
  return d > 0 ? static_cast<std::uint32_t>(d) : 0u;
}

}  // namespace

// The table position becomes the enum value, so MODE_NAMES must stay in enum order. Unknown text
// gives no value, which makes the line parser reject a start event.
std::optional<PlayMode> parse_play_mode(std::string_view text) {
  for (std::size_t i = 0; i < std::size(MODE_NAMES); ++i)
    if (text == MODE_NAMES[i]) return static_cast<PlayMode>(i);
  return std::nullopt;
}

// Unknown text falls back to Menu instead of failing. The loop can therefore skip entry 0, since
// "menu" reaches the same result.
RunEndReason parse_run_end_reason(std::string_view text) {
  for (std::size_t i = 1; i < std::size(REASON_NAMES); ++i)
    if (text == REASON_NAMES[i]) return static_cast<RunEndReason>(i);
  return RunEndReason::Menu;
}

// The index is capped, so a value outside the enum yields the last name instead of reading past
// the table.
std::string_view play_mode_name(PlayMode mode) { return MODE_NAMES[std::min<std::size_t>(static_cast<std::size_t>(mode), 2)]; }
std::string_view run_end_reason_name(RunEndReason reason) {
  return REASON_NAMES[std::min<std::size_t>(static_cast<std::size_t>(reason), 3)];
}

std::string_view stats_event_name(const StatsEvent& event) { return EVENT_NAMES[event.index()]; }

// Copies what step needs out of the world, so the recorder works on plain values. The player and
// spell parts stay empty when the world has no such object.
StatsObservation observe_stats(const core::WorldState& w) {
  const core::GameGlobals& g = w.globals;
  StatsObservation o;
  o.scene = g.current_scene;
  o.flags = g.flags;
  o.game_manager = static_cast<bool>(w.game_manager);
  o.config_dirty = g.config_dirty;
  o.shot_type = g.shot_type;
  o.difficulty = g.difficulty;
  o.stage_index = g.stage_index;
  o.pause_menu = g.pause_menu;
  o.continue_menu = g.continue_menu;
  if (w.player) {
    const core::Player& p = *w.player;
    o.player = StatsObservation::PlayerCounters{p.miss_count, p.bombs_count, p.run.continues_used, p.score};
  }
  if (w.enemies) {
    // Filled in whenever the enemies exist, even with no card up, so the captured flag can still
    // be read on the frame where a card has just gone.
    StatsObservation::SpellCardState s;
    s.captured = w.enemies->captured != 0;
    // A number that does not fit 16 bits leaves the card unset, and step then treats the frame as
    // having no card.
    if (const auto& card = w.enemies->spell_card; card && card->number >= 0 && card->number < 65536) {
      s.card = static_cast<std::uint16_t>(card->number);
      s.name = card->name;
    }
    o.spell = std::move(s);
  }
  return o;
}

// Takes one frame and returns the events it caused, in the order they are to be logged. It has
// three cases: out of the game (close an open run), in the game with no run (perhaps start one),
// and in a run (report what changed since the last frame).
std::vector<StatsEvent> StatsRecorder::step(const StatsObservation& w) {
  std::vector<StatsEvent> out;
  const std::uint8_t stage = capped_stage(w.stage_index);
  const bool has_card = w.spell && w.spell->card.has_value();
  // The 0 is a filler and could also be a real card number, so has_card must be tested before card
  // is used.
  const std::uint16_t card = has_card ? *w.spell->card : 0;
  // Decoding is put off until a Spell event is built. It reads w.spell without a check, so call it
  // only when has_card is true.
  auto card_name = [&] { return base::sjis_decode(std::span<const std::uint8_t>(w.spell->name)); };

  if (!in_game(w.scene)) {
    // Arms the next start: a new run needs at least one frame seen outside the game first.
    left_game = true;
    if (run != Run::None) {
      run = Run::None;
      // An open card is closed as not captured before the End event, so each logged spell is
      // paired within its run.
      if (spell_active) out.emplace_back(stats::SpellEnd{spell_card, false});
      spell_active = false;
      const RunEndReason reason = w.scene == core::SCENE_ENDING ? RunEndReason::Ending
                                  : (w.scene == core::SCENE_RETRY || w.scene == core::SCENE_SPELL_RETRY)
                                      ? RunEndReason::Retry
                                      : RunEndReason::Menu;
      // Uses the totals kept from the run's last frames, because this observation already belongs
      // to another scene.
      out.emplace_back(stats::End{run_score, run_frames, run_stage, reason});
    }
    return out;
  }

  if (run == Run::None) {
    // Returning here leaves left_game set, so the start is merely put off until the play scene and
    // its manager are both present.
    if (!w.game_manager || w.scene != core::SCENE_PLAY || !left_game) return out;
    // Cleared before the checks below, so the choice to record is made once per entry. A demo or
    // replay turned down here is not looked at again until the game scenes have been left.
    left_game = false;
    if ((w.flags & (core::FLAG_DEMO | core::FLAG_REPLAY)) != 0 || !w.config_dirty) return out;
    // Spell practice is tested first and wins if both practice flags are set.
    const PlayMode mode = (w.flags & core::FLAG_SPELL_PRACTICE) != 0   ? PlayMode::Spell
                          : (w.flags & core::FLAG_STAGE_PRACTICE) != 0 ? PlayMode::Practice
                                                                       : PlayMode::Story;
    const auto difficulty = static_cast<std::uint8_t>(std::clamp(w.difficulty, 0, LAST_DIFFICULTY));
    out.emplace_back(stats::Start{mode, w.shot_type, difficulty, stage});
    // The counters at the start become the baseline, so values already on them are not reported as
    // new events.
    if (w.player) {
      run = Run::WithCounters;
      snapshot_score = shown_score(w.player->score);
      snapshot_deaths = w.player->miss_count;
      snapshot_bombs = w.player->bombs_count;
      snapshot_continues = w.player->continues_used;
    } else {
      // With no player yet there is no baseline; the first later frame that has a player sets it.
      run = Run::WithoutCounters;
    }
    run_frames = 0;
    run_score = w.player ? shown_score(w.player->score) : 0;
    spell_active = false;
    run_stage = stage;
    // A card already up on the first frame is reported at once, right after Start.
    if (has_card) {
      spell_active = true;
      spell_card = card;
      out.emplace_back(stats::Spell{card, stage, card_name()});
    }
    return out;
  }

  // Done before the counters are compared, so a death seen on the same frame is logged under the
  // new stage. Without a game manager the old stage is kept.
  if (w.game_manager && stage != run_stage) {
    run_stage = stage;
    out.emplace_back(stats::Stage{stage});
  }
  // Counts observed frames of actual play; pauses, the continue menu and the stage change scene
  // add nothing.
  if (w.scene == core::SCENE_PLAY && w.pause_menu == 0 && !w.continue_menu) run_frames += 1;
  if (w.player) {
    const auto& p = *w.player;
    run_score = shown_score(p.score);
    if (run == Run::WithCounters) {
      // Emits one event per step of the counter: misses going from 2 to 4 between two frames give
      // two Death events.
      for (std::uint32_t i = rise(p.miss_count, snapshot_deaths); i > 0; --i) out.emplace_back(stats::Death{run_stage});
      for (std::uint32_t i = rise(p.bombs_count, snapshot_bombs); i > 0; --i) out.emplace_back(stats::Bomb{run_stage});
      for (std::uint32_t i = rise(p.continues_used, snapshot_continues); i > 0; --i)
        out.emplace_back(stats::Continue{run_stage});
    }
    // The snapshots follow the counters even when they fall, so a counter reset from 3 to 0
    // reports nothing and its next rise to 1 reports one event. A run that began without a player
    // gets its baseline here, without events.
    run = Run::WithCounters;
    snapshot_score = run_score;
    snapshot_deaths = p.miss_count;
    snapshot_bombs = p.bombs_count;
    snapshot_continues = p.continues_used;
  }
  // The old card is closed before a new one is opened, so a direct change from card 5 to card 6
  // logs the end of 5 and then the start of 6. If the enemies are gone the card counts as not
  // captured.
  if (spell_active && (!has_card || card != spell_card))
    out.emplace_back(stats::SpellEnd{spell_card, w.spell && w.spell->captured});
  if (has_card && (!spell_active || card != spell_card)) out.emplace_back(stats::Spell{card, run_stage, card_name()});
  spell_active = has_card;
  if (has_card) spell_card = card;
  return out;
}

// Closes a run cut off by the program ending. A second call returns nothing, because the run is
// already marked as none.
std::vector<StatsEvent> StatsRecorder::finish() {
  std::vector<StatsEvent> out;
  if (run == Run::None) return out;
  run = Run::None;
  if (spell_active) out.emplace_back(stats::SpellEnd{spell_card, false});
  spell_active = false;
  out.emplace_back(stats::End{run_score, run_frames, run_stage, RunEndReason::Quit});
  return out;
}

// Builds one line without its newline. Death in stage 3 at time 100 gives
// {"ev":"death","stage":3,"t":100,"v":1}.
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
          // Stage, Death, Bomb and Continue land here, as they carry nothing but a stage.
          j["stage"] = e.stage;
        }
      },
      event);
  j["ev"] = stats_event_name(event);
  j["v"] = 1;
  j["t"] = t;
  // Indent -1 keeps the object on one line, which the line-based reader depends on. The replace
  // handler swaps invalid UTF-8 in a card name for a substitute character, where the default would
  // throw.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

// Closes the descriptor on every early return; a negative fd means there is nothing left to close.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// Appends the text in one write; gives the failure's text, or none.
std::optional<std::string> append_lines(const std::filesystem::path& path, const std::string& lines) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return ec.message();
  }
  // Read access is needed for the look at the last byte below, and O_APPEND puts the write at the
  // end of the file even if it has grown since.
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errno_text(errno);
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno_text(errno);
  std::string out;
  if (st.st_size > 0) {
    char last = 0;
    const ssize_t n = ::pread(fd, &last, 1, st.st_size - 1);
    if (n != 1) return n < 0 ? errno_text(errno) : std::string("cannot read the last byte");
    // A line left unfinished (a crash mid-write) is closed, so it stays one bad line.
    if (last != '\n') out.push_back('\n');
  }
  out += lines;
  // The repairing newline and the new lines go out together. A short write is reported and not
  // retried; the next append closes the torn line.
  const ssize_t written = ::write(fd, out.data(), out.size());
  if (written < 0) return errno_text(errno);
  if (static_cast<std::size_t>(written) != out.size()) return "short write";
  // Closed by hand because close can report a late write error. Setting fd to -1 afterwards, on
  // both paths, stops the destructor from closing the same number twice.
  if (::close(closer.fd) != 0) {
    closer.fd = -1;
    return errno_text(errno);
  }
  closer.fd = -1;
  return std::nullopt;
}

std::uint64_t now_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

}  // namespace

void record_stats_event(StatsRecorder& r, std::span<const StatsEvent> events) {
  if (events.empty()) return;
  // One clock reading serves the whole batch, so events of the same frame share a timestamp.
  record_stats_event(r, events, now_seconds());
}

void record_stats_event(StatsRecorder& r, std::span<const StatsEvent> events, std::uint64_t t) {
  if (events.empty()) return;
  std::string lines;
  for (const StatsEvent& e : events) {
    lines += stats_event_line(e, t);
    lines.push_back('\n');
  }
  if (auto failure = append_lines(r.file, lines)) {
    // Only the first failure of a recorder is logged, or a full disk could repeat the warning for
    // batch after batch. Events of a failed batch are not kept for another try.
    if (!r.failure_reported) {
      r.failure_reported = true;
      base::log::warn(STATS_LOG, "stats: {}: {}", r.file.string(), *failure);
    }
  }
}

// Null means that no statistics are kept: they are switched off, this is a tool run, or there is
// no save folder.
std::unique_ptr<StatsRecorder> make_stats_recorder(const Settings& settings) {
  if (!settings.stats || settings.tool_run) return nullptr;
  const std::optional<std::filesystem::path> folder = save_folder(settings);
  if (!folder) return nullptr;
  return std::make_unique<StatsRecorder>(*folder / STATS_FILE_NAME);
}

void observe_stats_frame(StatsRecorder& r, const core::World& world) {
  // Most of the work ends here on a frame without events, since an empty batch returns before the
  // file is touched.
  const std::vector<StatsEvent> events = r.step(observe_stats(world.state));
  record_stats_event(r, events);
}

void finish_stats_run(StatsRecorder& r) {
  const std::vector<StatsEvent> events = r.finish();
  record_stats_event(r, events);
}

// Returns a view into text, so the text must outlive the line. "a\n\nb\n" gives "a", an empty line
// and "b"; the final newline adds no extra line.
std::optional<std::string_view> StatsLines::next() {
  if (pos >= text.size()) return std::nullopt;
  const std::size_t end = text.find('\n', pos);
  const std::size_t stop = end == std::string_view::npos ? text.size() : end;
  std::string_view line = text.substr(pos, stop - pos);
  pos = end == std::string_view::npos ? text.size() : end + 1;
  return line;
}

namespace {

// A member that is a non-negative integer no larger than max.
std::optional<std::uint64_t> uint_member(const json& j, const char* key, std::uint64_t max) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  // The JSON library keeps unsigned and signed integers apart, so each is read in its own type;
  // large unsigned values would not fit the signed one. Floats such as 3.0 were already turned
  // away above.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v <= max) return v;
    return std::nullopt;
  }
  const auto v = it->get<std::int64_t>();
  if (v < 0 || static_cast<std::uint64_t>(v) > max) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

constexpr std::uint64_t U8 = 0xFF, U16 = 0xFFFF, U64 = ~std::uint64_t{0};

}  // namespace

// Gives no value for a line that is damaged, has another version or lacks a required member, and
// does not throw on bad JSON. A trailing carriage return is dropped first, so files with CRLF line
// ends read the same.
std::optional<StatsLine> parse_stats_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  const json j = json::parse(line.begin(), line.end(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  // An absent or unfit member is an empty optional, which also differs from 1, so this one test
  // covers both cases.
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
  // Position 5 is spell_end, the one event written without a stage.
  if (index != 5) {
    const auto s = uint_member(j, "stage", U8);
    if (!s) return std::nullopt;
    stage = static_cast<std::uint8_t>(*s);
  }
  // The Stage event is a placeholder; every case of the switch below replaces it or rejects the
  // line.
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
      // The name is optional: a missing or non-text one becomes an empty string and the event is
      // kept.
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
    // Position 7, "end", is the only one left, as the name was found in the table. Score and
    // frames are required, while a missing or unknown reason reads as Menu.
    default: {
      const auto score = uint_member(j, "score", U64), frames = uint_member(j, "frames", U64);
      if (!score || !frames) return std::nullopt;
      const auto r = j.find("reason");
      const RunEndReason reason =
          r != j.end() && r->is_string() ? parse_run_end_reason(r->get_ref<const std::string&>()) : RunEndReason::Menu;
      out.event = stats::End{*score, *frames, stage, reason};
      break;
    }
  }
  return out;
}

// Skips unreadable lines, so one torn line does not hide those after it. No value means the text
// is used up.
std::optional<StatsLine> parse_stats_event(StatsLines& lines) {
  while (auto line = lines.next())
    if (auto event = parse_stats_line(*line)) return event;
  return std::nullopt;
}

}  // namespace velk
