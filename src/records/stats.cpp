/*
 * Derives play events by comparing successive snapshots of the game world and appends them to a
 * file as lines. observe_stats copies the needed state, StatsRecorder::step compares it with what
 * the recorder kept from earlier frames, and record_stats_event formats the resulting events and
 * writes them together. The recorder must be stepped once per logic frame, because the frame count
 * of a run is a count of steps. A run opens on entering play from outside the game and closes when
 * the scene leaves it, or through finish when the session ends first.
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

#include "velk/base/log.hpp"
#include "velk/base/sjis.hpp"
#include "velk/base/unique_fd.hpp"
#include "platform/root.hpp"
#include "settings/settings.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"

namespace velk {

namespace {

constexpr std::uint8_t LAST_STAGE = 8;
constexpr std::int32_t LAST_DIFFICULTY = 4;

// The move to the next stage counts as in game, so it does not end the run.
bool in_game(std::int32_t scene) { return scene == core::SCENE_PLAY || scene == core::SCENE_NEXT_STAGE; }

// The cap is applied in 64 bits before narrowing: 256 becomes 8, where a plain cast would give 0.
std::uint8_t capped_stage(std::uint64_t stage) { return static_cast<std::uint8_t>(std::min<std::uint64_t>(stage, LAST_STAGE)); }

// The score as shown; a score that went negative counts as 0.
std::uint64_t shown_score(std::uint64_t stored) {
  const auto s = static_cast<std::int64_t>(stored);
  return s < 0 ? 0 : static_cast<std::uint64_t>(s) * 10u;
}

// How far the counter rose above the snapshot (never below 0).
std::uint32_t rise(std::int32_t now, std::int32_t snapshot) {
  // A negative snapshot counts as 0, so going from -1 to 2 is a rise of 2. The 64-bit difference
  // cannot overflow, and a counter that fell gives 0.
  const std::int64_t d = static_cast<std::int64_t>(now) - std::max<std::int64_t>(snapshot, 0);
  return d > 0 ? static_cast<std::uint32_t>(d) : 0u;
}

}  // namespace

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
    // The score is raised to at least 0 while still signed; cast first, a negative one would
    // become huge.
    o.player = StatsObservation::PlayerCounters{p.miss_count, p.bombs_count, p.run.continues_used, static_cast<std::uint64_t>(std::max<std::int64_t>(p.run.score, 0))};
  }
  if (w.enemies) {
    StatsObservation::SpellCardState s;
    s.captured = w.enemies->captured != 0;
    // A number that does not fit 16 bits leaves the card unset, which step treats as no card in
    // progress.
    if (const auto& card = w.enemies->spell_card; card && card->number >= 0 && card->number < 65536) {
      s.card = static_cast<std::uint16_t>(card->number);
      s.name = card->name;
    }
    o.spell = std::move(s);
  }
  return o;
}

// Handles one of three cases: outside the game, where an open run is closed; in game without a
// run, where one may start; and in game with a run, where changes since the last frame become
// events.
std::vector<StatsEvent> StatsRecorder::step(const StatsObservation& w) {
  std::vector<StatsEvent> out;
  const std::uint8_t stage = capped_stage(w.stage_index);
  const bool has_card = w.spell && w.spell->card.has_value();
  const std::uint16_t card = has_card ? *w.spell->card : 0;
  // Called only where has_card is true, since it reads w.spell without a check.
  auto card_name = [&] { return base::sjis_decode(std::span<const std::uint8_t>(w.spell->name)); };

  if (!in_game(w.scene)) {
    // Set even when no run is open, because a new run needs it. A fresh recorder has it false, so
    // it must see a frame outside the game before it records.
    left_game = true;
    if (run != Run::None) {
      run = Run::None;
      // The card's end must come before the run's end. Leaving the game mid-card counts as not
      // captured.
      if (spell_active) out.emplace_back(stats::SpellEnd{spell_card, false});
      spell_active = false;
      const RunEndReason reason = w.scene == core::SCENE_ENDING ? RunEndReason::Ending
                                  : (w.scene == core::SCENE_RETRY || w.scene == core::SCENE_SPELL_RETRY)
                                      ? RunEndReason::Retry
                                      : RunEndReason::Menu;
      // These totals date from the last in-game frame; the current observation may no longer have
      // a player.
      out.emplace_back(stats::End{run_score, run_frames, run_stage, reason});
    }
    return out;
  }

  if (run == Run::None) {
    if (!w.game_manager || w.scene != core::SCENE_PLAY || !left_game) return out;
    // Cleared before the checks below, so a demo or replay is turned down once. Saving that
    // becomes enabled midway cannot then start a run halfway through a game.
    left_game = false;
    if ((w.flags & (core::FLAG_DEMO | core::FLAG_REPLAY)) != 0 || !w.config_dirty) return out;
    // Spell practice is tested first and wins when both practice flags are set.
    const PlayMode mode = (w.flags & core::FLAG_SPELL_PRACTICE) != 0   ? PlayMode::Spell
                          : (w.flags & core::FLAG_STAGE_PRACTICE) != 0 ? PlayMode::Practice
                                                                       : PlayMode::Story;
    const auto difficulty = static_cast<std::uint8_t>(std::clamp(w.difficulty, 0, LAST_DIFFICULTY));
    out.emplace_back(stats::Start{mode, w.shot_type, difficulty, stage});
    if (w.player) {
      run = Run::WithCounters;
      snapshot_score = shown_score(w.player->score);
      snapshot_deaths = w.player->miss_count;
      snapshot_bombs = w.player->bombs_count;
      snapshot_continues = w.player->continues_used;
    } else {
      // Without a player there are no counters to compare. The first later frame that has one only
      // takes snapshots, so counts already present are not reported as new.
      run = Run::WithoutCounters;
    }
    run_frames = 0;
    run_score = w.player ? shown_score(w.player->score) : 0;
    spell_active = false;
    run_stage = stage;
    if (has_card) {
      spell_active = true;
      spell_card = card;
      out.emplace_back(stats::Spell{card, stage, card_name()});
    }
    // The starting frame ends here and is not added to run_frames.
    return out;
  }

  // Comes before the counters, so a death in the same frame is booked on the new stage.
  if (w.game_manager && stage != run_stage) {
    run_stage = stage;
    out.emplace_back(stats::Stage{stage});
  }
  // Time in the pause or continue menu and between stages is not counted.
  if (w.scene == core::SCENE_PLAY && w.pause_menu == 0 && !w.continue_menu) run_frames += 1;
  if (w.player) {
    const auto& p = *w.player;
    run_score = shown_score(p.score);
    if (run == Run::WithCounters) {
      // One event per unit risen: a snapshot of 2 and a count of 4 give two deaths.
      for (std::uint32_t i = rise(p.miss_count, snapshot_deaths); i > 0; --i) out.emplace_back(stats::Death{run_stage});
      for (std::uint32_t i = rise(p.bombs_count, snapshot_bombs); i > 0; --i) out.emplace_back(stats::Bomb{run_stage});
      for (std::uint32_t i = rise(p.continues_used, snapshot_continues); i > 0; --i)
        out.emplace_back(stats::Continue{run_stage});
    }
    run = Run::WithCounters;
    snapshot_score = run_score;
    // The snapshots also follow a counter downwards. After a drop from 3 to 0, a rise to 1 is
    // reported as one event.
    snapshot_deaths = p.miss_count;
    snapshot_bombs = p.bombs_count;
    snapshot_continues = p.continues_used;
  }
  // The old card ends before the new one begins: a change from card 5 to 7 in one frame gives the
  // end of 5, then the start of 7. The capture flag comes from the current frame.
  if (spell_active && (!has_card || card != spell_card))
    out.emplace_back(stats::SpellEnd{spell_card, w.spell && w.spell->captured});
  if (has_card && (!spell_active || card != spell_card)) out.emplace_back(stats::Spell{card, run_stage, card_name()});
  spell_active = has_card;
  if (has_card) spell_card = card;
  return out;
}

std::vector<StatsEvent> StatsRecorder::finish() {
  std::vector<StatsEvent> out;
  // A second call returns nothing, because the first sets the run to None.
  if (run == Run::None) return out;
  run = Run::None;
  if (spell_active) out.emplace_back(stats::SpellEnd{spell_card, false});
  spell_active = false;
  out.emplace_back(stats::End{run_score, run_frames, run_stage, RunEndReason::Quit});
  return out;
}

namespace {

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// Appends the text in one write; gives the failure's text, or none.
std::optional<std::string> append_lines(const std::filesystem::path& path, const std::string& lines) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return ec.message();
  }
  // Appending needs only write access; reading is for the last-byte check below.
  base::UniqueFd file(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!file) return errno_text(errno);
  const int fd = file.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno_text(errno);
  std::string out;
  // An empty file has no last byte, and its offset would be -1.
  if (st.st_size > 0) {
    char last = 0;
    const ssize_t n = ::pread(fd, &last, 1, st.st_size - 1);
    if (n != 1) return n < 0 ? errno_text(errno) : std::string("cannot read the last byte");
    // A line left unfinished (a crash mid-write) is closed, so it stays one bad line.
    if (last != '\n') out.push_back('\n');
  }
  out += lines;
  const ssize_t written = ::write(fd, out.data(), out.size());
  if (written < 0 || static_cast<std::size_t>(written) != out.size()) {
    // A full disk or a size limit: the part that went in is cut off again,
    // so the file stays as it was.
    std::string failure = written < 0 ? errno_text(errno) : std::string("short write");
    // The failure text is taken before this call, which may change errno. Its own result is
    // ignored, so the write failure is the one reported.
    if (written > 0) (void)::ftruncate(fd, st.st_size);
    return failure;
  }
  // Some file systems report a failed write only on close.
  if (const int err = file.close(); err != 0) return errno_text(err);
  return std::nullopt;
}

std::uint64_t now_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 gives 0 instead of a huge unsigned value.
  return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

}  // namespace

void record_stats_event(StatsRecorder& r, std::span<const StatsEvent> events) {
  // Frames without events return before the clock is read.
  if (events.empty()) return;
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
    // A lasting failure could recur on many frames, so only the first is logged. Later writes are
    // still attempted.
    if (!r.failure_reported) {
      r.failure_reported = true;
      base::log::warn(STATS_LOG, "stats: {}: {}", r.file.string(), *failure);
    }
  }
}

std::unique_ptr<StatsRecorder> make_stats_recorder(const Settings& settings) {
  if (!settings.stats || settings.tool_run) return nullptr;
  const std::optional<std::filesystem::path> folder = save_folder(settings);
  if (!folder) return nullptr;
  return std::make_unique<StatsRecorder>(*folder / STATS_FILE_NAME);
}

void observe_stats_frame(StatsRecorder& r, const core::World& world) {
  const std::vector<StatsEvent> events = r.step(observe_stats(world.state));
  record_stats_event(r, events);
}

void finish_stats_run(StatsRecorder& r) {
  // With no run in progress the list is empty and the file is not touched.
  const std::vector<StatsEvent> events = r.finish();
  record_stats_event(r, events);
}

}  // namespace velk
