// The game manager: the set-up of a play session in its fixed order, the
// frame step that freezes or lets the game run, and the session's end.
#include "velk/core/session/gamemgr.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/overlays/ascii.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/overlays/hud.hpp"
#include "velk/core/session/score.hpp"
#include "velk/core/session/score_file.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/ecl.hpp"
#include "velk/formats/sht.hpp"
#include "velk/formats/std.hpp"
#include "task_entries.hpp"

namespace velk::core {
namespace {

// Runs one play session as a task with a calc and a draw entry. start_game_session makes the
// manager and the player and registers the calc entry, whose hook calls start to build player,
// stage, bullets, enemies, effects, HUD and replay in a fixed order. calc then advances the
// session by one frame, and its status decides whether the rest of the chain runs. remove carries
// the run record back to the globals for the next stage or the results. start, calc and remove
// take the manager out of its slot and must put it back. The shared generator makes the order of
// random draws part of the behaviour.
constexpr const char* LOG = "velk_core::gamemgr";
// The clear state is a two-bit number in bits 5 and 6. 2 signals a cleared stage, frame_step turns
// it into 3, start lowers 2 or 3 to 1 for the next stage, and 0 is normal play.
constexpr std::uint32_t FLAG_CLEAR_SHIFT = 5;
constexpr std::uint32_t FLAG_CLEAR_MASK = 3u << FLAG_CLEAR_SHIFT;
constexpr std::uint32_t FLAG_STAGE_HALT = 1u << 10;
constexpr std::uint32_t FLAG_ROUTE_MASK = 3u << 11;
constexpr std::int32_t COUNTER_CAP = 999'999;
constexpr std::size_t ALL_DIFFICULTIES = 6;  // the play-status block of every difficulty
// Counters 1 to 12 of each block belong to the twelve shot types, which is why the named ones
// stand at 0 and from 13 on.
constexpr std::size_t COUNTER_GAMES = 0;
constexpr std::size_t COUNTER_RETRIES = 13;
constexpr std::size_t COUNTER_CLEARS = 14;
constexpr std::size_t COUNTER_CONTINUES = 15;
// Rows 0 to 11 of the clear masks are shot types; this row after them collects the clears of all
// of them.
constexpr std::size_t CLEAR_ALL_SHOTS = 12;
constexpr std::uint32_t SE_PAUSE = 34;

// The tables with five entries are indexed by clamped_difficulty, so they need one for each value
// from 0 to 4.
constexpr std::array<std::int32_t, 5> POINT_VALUE_AT_START = {60000, 100000, 200000, 300000, 300000};
constexpr std::array<std::int32_t, 5> NEXT_EXTEND_AT_START = {100, 100, 100, 100, 200};
constexpr std::array<std::array<std::int32_t, 3>, 5> DIFFICULTY_VALUES = {
    {{10, 16, 8}, {10, 16, 8}, {8, 12, 8}, {8, 12, 8}, {16, 16, 15}}};
// Rows are stage indexes and columns difficulties 0 to 3. Stage index 8 has no row; star_quota_for
// answers for it before it looks here.
constexpr std::array<std::array<std::int32_t, 4>, 8> STAR_QUOTA = {{{2000, 2500, 2700, 3000},
                                                                    {6500, 7200, 7200, 7200},
                                                                    {7500, 8500, 8800, 8800},
                                                                    {9999, 9999, 9999, 9999},
                                                                    {7500, 8500, 8500, 8500},
                                                                    {9999, 9999, 9999, 9999},
                                                                    {0, 0, 0, 0},
                                                                    {0, 0, 0, 0}}};
constexpr std::array<const char*, 9> STAGE_NAMES = {"stage1", "stage2", "stage3", "stage4a", "stage4b",
                                                    "stage5", "stage6", "stage7", "stage8"};
// Indexes 3 and 4 share one background file, while their stage scripts differ.
constexpr std::array<const char*, 9> STAGE_BG_NAMES = {"stg1bg", "stg2bg", "stg3bg", "stg4abg", "stg4abg",
                                                       "stg5bg", "stg6bg", "stg7bg", "stg8bg"};
constexpr std::array<const char*, 9> STAGE_NUMBER_TEXT = {"1", "2", "3", "4a", "4b", "5", "6", "7", "8"};
// The stages of the Last Word cards 205..215 and the files of 216..221.
constexpr std::array<std::size_t, 11> LAST_WORD_STAGES = {0, 1, 2, 5, 6, 7, 8, 5, 8, 3, 4};
constexpr std::array<const char*, 6> LAST_WORD_FILES = {"ta", "hz", "ln", "ar", "we", "ve"};
// Demo timing: the frame the music fades and the frame the demo ends.
constexpr std::array<std::pair<std::int32_t, std::int32_t>, 4> DEMO_TIMING = {
    {{6000, 6120}, {4800, 4920}, {4920, 5040}, {6900, 7020}}};

// Brings any difficulty into the range of the tables: -1 gives 0 and 7 gives 4.
std::size_t clamped_difficulty(std::int32_t d) { return static_cast<std::size_t>(std::clamp(d, 0, 4)); }

// Stops at the cap, so 999,999 stays as it is and the addition cannot run into overflow.
void bump(std::int32_t& counter) { counter = std::min(counter + 1, COUNTER_CAP); }

// The play-status counters of a run start or a continue, in the
// difficulty's block and the block of all difficulties.
void count_play(formats::PlayStatus& ps, std::size_t d, std::uint8_t shot_type, std::initializer_list<std::size_t> extra) {
  // Each event is counted twice, once for its difficulty and once in block 6. Shot type 3 raises
  // counter 4, since the shot counters begin at 1.
  for (std::size_t block : {d, ALL_DIFFICULTIES}) {
    bump(ps.counters[block][COUNTER_GAMES]);
    bump(ps.counters[block][1 + shot_type % 12]);
    for (std::size_t c : extra) bump(ps.counters[block][c]);
  }
}


std::uint32_t le32(const formats::HighScoreRecord& r, std::size_t at) {
  return static_cast<std::uint32_t>(r[at]) | static_cast<std::uint32_t>(r[at + 1]) << 8 |
         static_cast<std::uint32_t>(r[at + 2]) << 16 | static_cast<std::uint32_t>(r[at + 3]) << 24;
}

using session_detail::register_entries;
using session_detail::registration_error;

// Reads a whole file and turns the source's error into this module's type, so that set-up steps
// can pass it straight on.
Expected<std::vector<std::uint8_t>, Error> read_content(World& world, const std::string& name) {
  auto r = world.content->source.read(name);
  if (!r) return fail(Error::from(r.error()));
  return std::move(*r);
}

// Loads an animation file into a numbered slot, with the content's overrides at hand. The set-up
// uses slot 4 for the background, 5 for the player, 6 for bullets and 7 and 8 for enemies; scripts
// set later name the same numbers.
Expected<void, Error> load_anm(World& world, std::uint64_t slot, const std::string& name) {
  return world.state.anm.load(world.draw_list, world.content->source, world.content->overrides.get(), slot, name);
}

// Maps twelve shot types to four file numbers. Types 0 to 3 keep their own, and the later ones go
// in twos: 4 and 5 give 0, 6 and 7 give 1, up to 10 and 11, which give 3.
std::uint8_t shot_pair(std::uint8_t shot_type) {
  return shot_type < 4 ? shot_type : static_cast<std::uint8_t>((shot_type - 4) / 2);
}

// The enemy script and stage enemy animation of a stage or spell card.
std::pair<std::string, std::string> enemy_files(const World& world) {
  const auto& g = world.state.globals;
  const std::string own = STAGE_NUMBER_TEXT[g.stage_index % 9];
  if ((g.flags & FLAG_SPELL_PRACTICE) == 0) return {fmt::format("ecldata{}.ecl", own), fmt::format("stg{}enm.anm", own)};
  const std::uint16_t card = g.practice_card;
  // These cards borrow another stage's files. Card 208 is entry 3 of the list, which holds stage
  // index 5, so the result is ecldata5sp.ecl with stg5enm.anm.
  if (card >= 205 && card <= 215) {
    const std::string t = STAGE_NUMBER_TEXT[LAST_WORD_STAGES[card - 205]];
    return {fmt::format("ecldata{}sp.ecl", t), fmt::format("stg{}enm.anm", t)};
  }
  // These cards have files of their own, not tied to a stage number: 216 gives ecldata_ta.ecl and
  // stgenm_ta.anm.
  if (card >= 216 && card <= 221) {
    const char* t = LAST_WORD_FILES[card - 216];
    return {fmt::format("ecldata_{}.ecl", t), fmt::format("stgenm_{}.anm", t)};
  }
  return {fmt::format("ecldata{}sp.ecl", own), fmt::format("stg{}enm.anm", own)};
}

}  // namespace

// Adds the time since play_timer was set to the recorded play time and then empties the timer.
// That keeps a stretch from being counted twice: after a pause has added it, the call at the
// session's end finds no timer and returns.
void add_play_time(World& world) {
  auto& g = world.state.globals;
  if (!g.play_timer || world.host == nullptr) return;
  const std::int64_t now = world.host->game_clock_ms();
  const std::uint64_t now_ms = now < 0 ? 0 : static_cast<std::uint64_t>(now);
  // A clock that has gone backwards adds nothing instead of wrapping to a huge unsigned span.
  const std::uint64_t elapsed = now_ms > *g.play_timer ? now_ms - *g.play_timer : 0;
  auto& t = g.score.play_status.game_time;
  // The parts are widened to 64 bits and summed in milliseconds, which makes the carries come out
  // by themselves. 1 h 59 min 59 s 900 ms plus 250 ms is 7,200,150 ms, split below into 2 h 0 min
  // 0 s 150 ms. Only the hours can outgrow their field, so only they are capped.
  const std::uint64_t total = static_cast<std::uint64_t>(t[0]) * 3'600'000 + static_cast<std::uint64_t>(t[1]) * 60'000 +
                              static_cast<std::uint64_t>(t[2]) * 1'000 + t[3] + elapsed;
  t[0] = static_cast<std::uint32_t>(std::min<std::uint64_t>(total / 3'600'000, 0xFFFFFFFFu));
  t[1] = static_cast<std::uint32_t>(total / 60'000 % 60);
  t[2] = static_cast<std::uint32_t>(total / 1'000 % 60);
  t[3] = static_cast<std::uint32_t>(total % 1'000);
  g.play_timer.reset();
}

// Gives the star quota of a stage. Difficulty 4 uses the column of 3, so stage index 1 asks for
// 6500 at difficulty 0 and for 7200 at difficulty 4.
std::int32_t star_quota_for(std::uint64_t stage, std::int32_t difficulty) {
  const std::uint64_t s = stage % 9;
  if (s == 8) return 10;
  return STAR_QUOTA[s][static_cast<std::size_t>(std::clamp(difficulty, 0, 3))];
}

// The story forks twice. After index 2 the shot type picks 3 or 4, and both lead on to 5; after 5
// the route bits pick 6 when they are zero and 7 otherwise. Shot type 0 therefore goes from 2 to
// 4, and shot type 1 from 2 to 3.
std::uint64_t next_story_stage(std::uint64_t stage, std::uint8_t shot_type, std::uint32_t flags) {
  switch (stage) {
    case 2: {
      constexpr std::array<std::uint8_t, 12> AFTER_STAGE_3 = {4, 3, 3, 4, 4, 4, 3, 3, 3, 3, 4, 4};
      return AFTER_STAGE_3[shot_type % 12];
    }
    case 3:
    case 4: return 5;
    case 5: return (flags & FLAG_ROUTE_MASK) == 0 ? 6 : 7;
    default: return stage + 1;
  }
}

// Thins out frames so that a replay runs at about its recorded rate, with k as a running frame
// count. Of the frames 1 to 6, a rate of 15 keeps 3 and 6, a rate of 25 keeps 2, 4 and 6, a rate
// of 35 drops 3 and 6, and a rate of 45 drops only 6. From 50 on nothing is dropped.
bool replay_frame_dropped(std::uint8_t rate, std::int32_t k) {
  if (rate < 20) return k % 3 != 0;
  if (rate < 30) return k % 2 != 0;
  if (rate < 40) return k % 3 == 0;
  if (rate < 50) return k % 6 == 0;
  return false;
}

void GameManager::clear_lists(World& world) {
  world.state.ascii_layer.clear_popups();
}

// Fills the music slots from the stage's script, so the stage must already be in the world; start
// calls this after placing it. Playing is a separate step, left to the first running frame.
void stage_bgm_slots(World& world) {
  if (!world.state.stage) base::panic("no stage");
  const Stage& stage = *world.state.stage;
  if (!stage.script) base::panic("no stage");
  const auto& names = stage.script->music_names;
  Sound& sound = world.state.sound;
  const auto& g = world.state.globals;
  if ((g.flags & FLAG_SPELL_PRACTICE) != 0) {
    // Spell practice needs only slot 0. A card without a music row falls back to the stage's first
    // piece.
    const SpellMusicRow* row = spell_music_row(g.practice_card);
    sound.load_bgm_slot(0, row != nullptr ? std::string(row->file) : names[0]);
    return;
  }
  sound.load_bgm_slot(0, names[0]);
  for (std::size_t i = 1; i < 4; ++i) {
    // A name that begins with a space marks a slot to be left alone. The empty test comes first
    // because front must not be called on an empty string.
    if (names[i].empty() || names[i].front() != ' ') sound.load_bgm_slot(i, names[i]);
  }
}

// Decides whether the first playing frame starts the music: frame_step plays slot 0 for 1 and does
// nothing for 2. Only a spell practice that keeps its music can get 2, and a row whose stop_flag
// is 1 turns that back into 1. It has to be called while keep_music still holds its value.
std::uint8_t spell_practice_group(const World& world) {
  const auto& g = world.state.globals;
  if (!(g.keep_music && (g.flags & FLAG_SPELL_PRACTICE) != 0)) return 1;
  const SpellMusicRow* row = spell_music_row(g.practice_card);
  return row == nullptr ? 2 : static_cast<std::uint8_t>(2 - row->stop_flag);
}

// Makes the manager and the player before registering, since the hook of the calc entry runs the
// whole set-up and panics without them. A failed registration is returned to the caller with no
// score left pending.
Expected<TaskKey, Error> start_game_session(World& world) {
  WorldState& s = world.state;
  s.game_manager.emplace();
  Player& player = s.player.emplace();
  if (world.options.invuln) player.invulnerable = 1;
  player.option_bytes = s.globals.player_options;
  s.globals.game_frame = 0;
  // Drops anything an earlier start left behind, so the test below sees only what this start has
  // produced.
  world.score_to_save.reset();
  if (auto r = register_entries(world, TaskKind::GameManager, {{Chain::Calc, 2, 0}}); !r) {
    world.score_to_save.reset();
    return fail(r.error());
  }
  // Registered on its own after the calc entry, so drawing is added only once the set-up has
  // succeeded.
  if (auto r = register_entries(world, TaskKind::GameManager, {{Chain::Draw, 5, 0}}); !r) {
    world.score_to_save.reset();
    return fail(r.error());
  }
  // Filled only by the start of a run. Going on to the next stage of a story leaves it empty, and
  // then nothing is saved here.
  if (world.score_to_save) {
    World::PendingScore pending = std::move(*world.score_to_save);
    world.score_to_save.reset();
    save_score_bytes(s, *world.host, pending.bytes, std::move(pending.chunks));
  }
  return TaskKey{TaskKind::GameManager, 0};
}

// ---- the set-up ----

namespace {

// Steps 4 to 15: the run's bookkeeping and the player's run record. Returns
// the seed of the stage.
Expected<std::uint16_t, Error> set_up_run(World& world, GameManager& gm, bool run_start, bool& remembered_run_start) {
  WorldState& s = world.state;
  auto& g = s.globals;
  GameRng& rng = s.rng;
  const bool replay = (g.flags & FLAG_REPLAY) != 0;
  const std::size_t d = clamped_difficulty(g.difficulty);
  // This copy must be made before the reset on the next line: it is the record that a story run
  // carries into its next stage.
  const RunState remembered = g.run_state;
  g.run_state.reset_to_defaults();

  std::int32_t time_count = 0;
  float lives = 2.0f;
  std::uint8_t hs_continues = 0;
  std::int64_t high_score = 100000;
  if (!run_start) {
    // Discarded draws still move the generator, and the stage seed is read from it further down.
    // Changing a count, or moving a discard past another draw, changes the random choices that
    // follow.
    rng.discard(8);
    g.difficulty_values[3] = 0;
  } else {
    rng.discard(62);
    time_count = g.stage_index % 9 == 8 ? 6 : 0;
    auto& image = g.config_record;
    // image is a reference, so the edits below land in config_record itself, where frame_step
    // reads them later. Encoding afresh first removes the edits of the previous run.
    image = g.config.encode();
    if (g.difficulty >= 4) {
      // Byte 28 is the number of lives at the start. Byte 37 switches on the slowdown under many
      // bullets in frame_step, and also keeps plays from being counted.
      image[28] = 2;
      image[37] = 0;
    } else {
      if ((g.flags & FLAG_STAGE_PRACTICE) != 0) image[28] = 8;
      if ((g.flags & (FLAG_STAGE_PRACTICE | FLAG_SPELL_PRACTICE)) != 0) image[37] = 0;
    }
    // A replay keeps the default lives for now; its stage header supplies the real number near the
    // end of this function.
    if (!replay) {
      rng.discard(4);
      lives = static_cast<float>(image[28]);
    }
    rng.discard(4);
    g.spell_flags.assign(formats::SPELL_CARD_COUNT, 0);
    // Written once the whole start has succeeded: a start that fails (a
    // damaged stage) leaves the save folder as it was.
    std::vector<std::uint8_t> bytes = write_score_dat(s, rng, 1, *world.host, false);
    world.score_to_save = World::PendingScore{std::move(bytes), formats::score_dat_chunks(g.score)};
    // Unused cards are given a fresh record only after the bytes to be saved have been built from
    // the score.
    for (auto& card : g.score.spell_cards) {
      if (card.has_data == 0) {
        card = formats::SpellCardRecord{};
        card.has_data = 1;
      }
    }
    // The continues of the best high score of this shot type and difficulty.
    const std::uint8_t shot = static_cast<std::uint8_t>(g.shot_type % 12);
    const formats::HighScoreRecord* best = nullptr;
    for (const auto& r : g.score.high_scores) {
      if (r[20] != shot || r[21] != d) continue;
      // Bytes 12 to 15 hold the score. With >=, the later of two equal records wins.
      if (best == nullptr || le32(r, 12) >= le32(*best, 12)) best = &r;
    }
    hs_continues = best != nullptr ? (*best)[38] : 0;
    // Stage practice has its own table of best scores, while other runs search the high-score list
    // and show at least 100,000.
    if ((g.flags & FLAG_STAGE_PRACTICE) != 0 && (g.flags & FLAG_SPELL_PRACTICE) == 0) {
      auto& practice = g.score.practice[g.shot_type % formats::SHOT_TYPE_COUNT];
      const std::size_t stage = g.stage_index % 9 % formats::PRACTICE_STAGE_COUNT;
      high_score = practice.best_scores[stage][d];
      if (!replay && image[37] == 0) {
        // Adding as unsigned lets a full counter wrap instead of overflowing a signed integer,
        // which would be undefined.
        practice.games[stage][d] = static_cast<std::int32_t>(static_cast<std::uint32_t>(practice.games[stage][d]) + 1);
        practice.present = 1;
      }
    } else {
      std::uint32_t top = 0;
      for (const auto& r : g.score.high_scores) {
        if (r[20] == g.shot_type && r[21] == d) top = std::max(top, le32(r, 12));
      }
      high_score = top > 100000 ? top : 100000;
    }
    // Taken after the empty cards were filled in, so the snapshot holds a record for each card.
    g.spell_snapshot = g.score.spell_cards;
    for (std::size_t i = 0; i < 3; ++i) g.difficulty_values[i] = DIFFICULTY_VALUES[d][i];
    rng.discard(8);
    g.difficulty_values[3] = 0;
    if (!replay && (g.flags & FLAG_SPELL_PRACTICE) == 0 && image[37] == 0) {
      // game_restarted has to be read here, before it is cleared below; it adds a retry on top of
      // the counted game.
      if (g.game_restarted) {
        count_play(g.score.play_status, d, g.shot_type, {COUNTER_RETRIES});
      } else {
        count_play(g.score.play_status, d, g.shot_type, {});
      }
    }
  }
  // 7.
  g.game_restarted = false;
  const std::int64_t clock = world.host->game_clock_ms();
  g.play_timer = clock < 0 ? 0 : static_cast<std::uint64_t>(clock);
  // This keeps new_run, not run_start: a practice run starts a run even when new_run is false, and
  // the HUD is told only about new_run.
  remembered_run_start = g.new_run;
  g.new_run = false;

  // 8, 9: the player's files and shot type.
  const std::uint8_t pair = shot_pair(g.shot_type);
  const std::string a = fmt::format("ply{:02}a.sht", pair);
  const std::string as = fmt::format("ply{:02}as.sht", pair);
  std::string first = a;
  std::string second = as;
  // Types below 4 use the two files as a pair. A later type uses one file for both, chosen by even
  // or odd: type 7 has number 1 and is odd, so it loads ply01as.sht twice.
  if (g.shot_type >= 4) first = second = (g.shot_type % 2 == 0) ? a : as;
  auto first_bytes = read_content(world, first);
  if (!first_bytes) return fail(first_bytes.error());
  auto second_bytes = read_content(world, second);
  if (!second_bytes) return fail(second_bytes.error());
  auto first_sht = formats::parse_sht_file(*first_bytes);
  if (!first_sht) return fail(Error(std::string(first) + ": " + first_sht.error().display()));
  auto second_sht = formats::parse_sht_file(*second_bytes);
  if (!second_sht) return fail(Error(std::string(second) + ": " + second_sht.error().display()));
  if (auto r = load_anm(world, 5, fmt::format("player{:02}.anm", pair)); !r) return fail(r.error());
  if (!s.player) base::panic("player");
  Player& player = *s.player;
  // Read here because first_sht is moved into the player by the next statement.
  const float start_bombs = first_sht->bombs_per_life;
  player.load_shot_type(s.anm, rng, std::make_shared<const formats::ShtFile>(std::move(*first_sht)),
                        std::make_shared<const formats::ShtFile>(std::move(*second_sht)), g.shot_type, g.flags);
  if (auto r = register_entries(world, TaskKind::Player, {{Chain::Calc, 9, 0}, {Chain::Draw, 9, 0}, {Chain::Draw, 10, 1}}); !r) {
    return fail(r.error());
  }

  // 10: the ascii layer's sprites.
  AsciiLayer& ascii = s.ascii_layer;
  // The minimum keeps the loop inside the vector if fewer than three sprites exist.
  for (std::size_t i = 0; i < std::min<std::size_t>(3, ascii.marker_vms.size()); ++i) ascii.marker_vms[i].pending_interrupt = 2;
  if (run_start) {
    ascii.gauge_state = 1;
    for (std::size_t i = 0; i < std::min<std::size_t>(4, ascii.gauge_vms.size()); ++i) ascii.gauge_vms[i].pending_interrupt = 1;
  }

  // 11: the player's run record.
  RunState& run = player.run;
  // Both branches below overwrite the whole record, so the player's gauge ranges are set aside
  // here and put back afterwards.
  const auto ranges = std::tuple{run.gauge_range, run.gauge_range_2, run.gauge_range_3};
  if (run_start) {
    run = RunState{};
    run.point_value = POINT_VALUE_AT_START[d];
    run.next_extend = NEXT_EXTEND_AT_START[d];
    run.lives = lives;
    run.bombs = 3.0f;
    run.time_count = time_count;
    run.high_score_continues = hs_continues;
    run.high_score = high_score;
  } else {
    // A later stage goes on with the remembered record. The shown score is set level with the real
    // one, so the display does not start by counting up.
    run = remembered;
    run.shown_score = remembered.score;
  }
  std::tie(run.gauge_range, run.gauge_range_2, run.gauge_range_3) = ranges;
  run.kept_bytes = g.run_state.kept_bytes;
  run.kept_byte = g.run_state.kept_byte;
  run.score_step = 0;
  run.difficulty = static_cast<std::int32_t>(d);
  // A live run takes its bombs from the shot file, cut to a whole number. A replay gets them from
  // its stage header instead.
  if (run_start && !replay) run.bombs = std::trunc(start_bombs);
  run.stage_point_items = 0;
  run.stage_graze = 0;
  run.stage_stars = 0;
  run.star_tally = 0;
  // Must follow the choice of record above, since it notes the gauge that this stage begins with.
  run.stage_start_gauge = run.gauge;

  // 12, 13: quota and practice power.
  if ((g.flags & FLAG_SPELL_PRACTICE) == 0) {
    run.star_quota = star_quota_for(g.stage_index, g.difficulty);
    if ((g.flags & FLAG_STAGE_PRACTICE) != 0) {
      const std::uint64_t stage = g.stage_index;
      // Practice begins with power suited to how far in it starts: 0 for the first stage, 112 for
      // the second and 128 after that. Cards below 2 get 30, cards 2 to 12 get 80 and later ones
      // 128.
      run.power = stage == 0 ? 0.0f : stage == 1 ? 112.0f : 128.0f;
      rng.discard(4);
    }
  } else {
    run.star_quota = 0;
    if ((g.flags & FLAG_STAGE_PRACTICE) != 0) {
      const std::uint16_t card = g.practice_card;
      run.power = card < 2 ? 30.0f : card <= 12 ? 80.0f : 128.0f;
      rng.discard(4);
    }
  }
  // The option applies to the first session only. game_starts is still 0 here then, because start
  // raises it after this function returns.
  if (g.game_starts == 0 && world.options.power) run.power = std::clamp(*world.options.power, 0.0f, 128.0f);

  // 14: the stage seed.
  std::uint16_t seed = rng.state;
  if (replay) {
    for (std::size_t i = 0; i < 3; ++i) g.difficulty_values[i] = DIFFICULTY_VALUES[d][i];
    if (!g.replay) return fail(Error("no replay loaded"));
    const auto& stage = g.replay->stages[g.stage_index % 9];
    if (!stage) return fail(Error(fmt::format("replay has no record for stage {}", g.stage_index)));
    // Looks for the nearest earlier stage in the replay and takes its score as the starting score.
    // At stage index 5 with 2 and 4 recorded, 4 is used. The test reads the index before lowering
    // it, so at stage 0 the loop does not run and the unsigned index is never used after wrapping.
    for (std::uint64_t earlier = g.stage_index % 9; earlier-- > 0;) {
      if (const auto& e = g.replay->stages[earlier]) {
        const std::int64_t end_score = formats::ReplayStageHeader::decode(e->header).score;
        run.score = end_score;
        run.shown_score = end_score;
        run.score_step = 0;
        break;
      }
    }
    const auto h = formats::ReplayStageHeader::decode(stage->header);
    g.difficulty_values[0] = h.level;
    run.lives = static_cast<float>(h.lives);
    rng.discard(4);
    run.bombs = static_cast<float>(h.bombs);
    run.power = static_cast<float>(h.power);
    rng.discard(4);
    restore_run_from_stage_header(h, run);
    seed = static_cast<std::uint16_t>(h.rng_state);
    // The state is set once more after the discard, so the stage begins exactly at the recorded
    // seed.
    rng.state = seed;
    rng.discard(4);
    rng.state = seed;
  }
  (void)gm;
  return seed;
}

}  // namespace

// Builds the session around an existing manager and player. Later steps rely on earlier ones:
// sprites are loaded before scripts are set on them, and objects exist before their tasks are
// registered. The manager is out of its slot meanwhile, so every return has to go through
// put_back.
Expected<void, Error> GameManager::start(World& world) {
  WorldState& s = world.state;
  auto& g = s.globals;
  auto taken = s.game_manager.take();
  if (!taken) base::panic("no game manager");
  GameManager& gm = *taken;
  auto put_back = [&] { s.game_manager.put(std::move(taken)); };
  // Kept to find out at the end how much this start has loaded, which sets the length of the
  // loading wait.
  const std::uint32_t textures_before = s.anm.entries_loaded;

  // 2.
  g.stage_hold = true;
  g.stage_hold_frames = 0;
  g.stage_hold_level = 0;
  const std::uint32_t clear_state = (g.flags & FLAG_CLEAR_MASK) >> FLAG_CLEAR_SHIFT;
  // Coming from a cleared stage, the state goes to 1, which keeps drawing off. Only a confirm, a
  // replay or a stage index of 6 or more brings it to 0 in frame_step.
  if (clear_state >= 2) g.flags = (g.flags & ~FLAG_CLEAR_MASK) | (1u << FLAG_CLEAR_SHIFT);
  s.anm.speed = 1.0f;
  g.flags &= ~FLAG_STAGE_HALT;
  s.shared_flag = 0;
  g.skip_frame = false;
  // 3.
  const bool run_start = (g.flags & (FLAG_STAGE_PRACTICE | FLAG_SPELL_PRACTICE)) != 0 || g.new_run || g.difficulty >= 4;
  bool remembered_run_start = false;
  auto seed = set_up_run(world, gm, run_start, remembered_run_start);
  if (!seed) {
    put_back();
    return fail(seed.error());
  }
  // 15.
  g.pause_menu = 0;
  g.flags &= ~((1u << 7) | (1u << 8) | (1u << 13));
  g.stage_seed = *seed;
  base::log::info(LOG, "stage {} start at frame {}: shot {} difficulty {} seed {:#06x}", g.stage_index, s.frame,
                  g.shot_type, clamped_difficulty(g.difficulty), *seed);
  // Must be read before the count goes up on the next line; the extra steps for stage and enemies
  // are kept only in the first session.
  const bool first_session = g.game_starts == 0;
  g.game_starts += 1;

  auto failed = [&](Error e) -> Expected<void, Error> {
    put_back();
    return fail(std::move(e));
  };
  // 16: the stage.
  const std::string std_name = fmt::format("{}{}.std", STAGE_NAMES[g.stage_index % 9],
                                           (g.flags & FLAG_SPELL_PRACTICE) != 0 ? "_s" : "");
  auto std_bytes = read_content(world, std_name);
  if (!std_bytes) return failed(std_bytes.error());
  auto std_file = formats::parse_std_file(*std_bytes);
  if (!std_file) return failed(Error(std_name + ": " + std_file.error().display()));
  if (auto r = load_anm(world, 4, fmt::format("{}.anm", STAGE_BG_NAMES[g.stage_index % 9])); !r) return failed(r.error());
  auto shared_std = std::make_shared<const formats::StdFile>(std::move(*std_file));
  Stage stage = Stage::create(g.stage_index % 9, shared_std);
  stage.detail = g.config_record[36];
  stage.extra_updates = world.options.stage_frame;
  stage.background_vm = AnmVm{};
  stage.background_vm.set_script(s.anm, s.rng, 0, 33);
  stage.background_vm.pending_interrupt = 2;
  for (const auto& object : shared_std->objects) {
    for (const auto& quad : object.quads) {
      // A quad whose number has no sprite slot is skipped, and a negative script number is read as
      // 0 so that the conversion to unsigned cannot make it huge.
      if (quad.number >= stage.quad_vms.size()) continue;
      AnmVm& vm = stage.quad_vms[quad.number];
      vm.set_script(s.anm, s.rng, 4, static_cast<std::uint64_t>(std::max<std::int16_t>(quad.script_number(), 0)));
    }
  }
  s.stage.emplace(std::move(stage));
  if (auto r = register_entries(world, TaskKind::Stage, {{Chain::Calc, 8, 0}, {Chain::Draw, 6, 0}, {Chain::Draw, 7, 1}, {Chain::Draw, 7, 2}}); !r) {
    return failed(r.error());
  }
  // 17: bullets.
  if (auto r = load_anm(world, 6, "etama.anm"); !r) return failed(r.error());
  // Made only after slot 6 is loaded, since the manager is created from the sprite store and the
  // generator.
  s.bullets.emplace_made([&] { return BulletManager::create(s.anm, s.rng); });
  if (auto r = register_entries(world, TaskKind::BulletManager, {{Chain::Calc, 14, 0}, {Chain::Draw, 13, 0}}); !r) return failed(r.error());
  // 18: enemies.
  const auto [ecl_name, enemy_anm] = enemy_files(world);
  auto ecl_bytes = read_content(world, ecl_name);
  if (!ecl_bytes) return failed(ecl_bytes.error());
  auto ecl = formats::parse_ecl_file(std::move(*ecl_bytes));
  if (!ecl) return failed(Error(std::string(ecl_name) + ": " + ecl.error().display()));
  if (auto r = load_anm(world, 7, "enemy.anm"); !r) return failed(r.error());
  if (auto r = load_anm(world, 8, enemy_anm); !r) return failed(r.error());
  if (!s.player) base::panic("player");
  s.enemy_clock_hold = 0;
  EnemyManager& enemies =
      s.enemies.emplace(std::make_shared<const formats::EclFile>(std::move(*ecl)), *s.player, static_cast<std::int32_t>(clamped_difficulty(g.difficulty)));
  enemies.stage = g.stage_index;
  enemies.practice_card = static_cast<std::int16_t>(g.practice_card);
  enemies.damage_per_frame = static_cast<std::int32_t>(world.options.enemy_dmg);
  enemies.extra_steps = static_cast<std::int32_t>(world.options.stage_frame);
  RunState& run = s.player->run;
  // The same quota as in step 12, set again with the star counts after a replay's header has been
  // applied to the run.
  run.star_quota = (g.flags & FLAG_SPELL_PRACTICE) != 0 ? 0 : star_quota_for(g.stage_index, g.difficulty);
  run.stage_stars = 0;
  run.star_tally = 0;
  std::fill(run.hud_values.begin(), run.hud_values.begin() + 12, 0);
  // The manager's two random choices: where the kill count starts in its
  // cycle of three, and where the drop table is entered.
  enemies.kill_count = static_cast<std::uint16_t>(s.rng.next_u16() % 3);
  enemies.drop_cursor = static_cast<std::uint16_t>(s.rng.next_u16() % 8);
  if (auto r = register_entries(world, TaskKind::EnemyManager, {{Chain::Calc, 11, 0}, {Chain::Draw, 8, 0}, {Chain::Draw, 11, 1}}); !r) {
    return failed(r.error());
  }
  // 19.
  if (!first_session) {
    if (!s.stage) base::panic("no stage");
    s.stage->extra_updates = 0;
    if (!s.enemies) base::panic("no enemy manager");
    s.enemies->extra_steps = 0;
  }
  // 20: effects.
  if (auto r = register_entries(world, TaskKind::EffectManager, {{Chain::Calc, 13, 0}, {Chain::Draw, 12, 0}}); !r) return failed(r.error());
  // 21: HUD and banner.
  auto hud = Hud::create(world, remembered_run_start);
  if (!hud) return failed(hud.error());
  auto banner = SpellBanner::create(world);
  if (!banner) return failed(banner.error());
  // 22, 23: the replay.
  const bool replay = (g.flags & FLAG_REPLAY) != 0;
  // A new live run drops the old recording. A later stage of the same run keeps it, so that it can
  // be continued.
  if (run_start && !replay) g.replay.reset();
  // Created once the player's run record is final, as that record is handed to it.
  auto manager = create_replay_manager(world, replay, s.player->run);
  if (!manager) return failed(registration_error(manager.error()));
  gm.replay.emplace(manager->state);
  // 24.
  if (!g.keep_music) stage_bgm_slots(world);
  gm.music_start = spell_practice_group(world);
  g.keep_music = false;
  g.continue_menu = false;
  g.flags &= ~FLAG_CLEARED;
  g.flags |= FLAG_RUNNING;
  clear_lists(world);
  // 25.
  gm.session_tasks = {TaskKey{TaskKind::Player, 0}, TaskKey{TaskKind::Stage, 0}, TaskKey{TaskKind::BulletManager, 0},
                      TaskKey{TaskKind::EnemyManager, 0}, TaskKey{TaskKind::EffectManager, 0}, *hud, *banner, manager->task};
  // 26: the loading wait.
  const std::int32_t n = static_cast<std::int32_t>(s.anm.entries_loaded - textures_before) + 6;
  // The wait grows with the number of entries loaded: 50 of them give 56 frames, unless the
  // minimum for a replay or a live game is longer.
  gm.load_frames = std::max(n, replay ? LOAD_FRAMES_MIN_REPLAY : LOAD_FRAMES_MIN);
  gm.title_pending = 1;
  std::int32_t lead = 28;
  if ((g.flags & FLAG_DEMO) != 0) {
    constexpr std::array<std::int32_t, 4> DEMO_LEAD = {28, 27, 29, 33};
    lead = DEMO_LEAD[g.demo_index % 4];
  }
  // The title comes a fixed lead before the wait ends, but not before frame 1. With 60 load frames
  // and a lead of 28 it is frame 33.
  gm.title_frame = std::max(gm.load_frames + 1 - lead, 1);
  gm.title_range = s.player->run.gauge_range;
  // 27.
  s.sys_countdown = 2;
  put_back();
  return {};
}

// ---- the draw entry and the end ----

TaskStatus GameManager::draw(World& world) {
  const auto& g = world.state.globals;
  const std::uint32_t clear_state = (g.flags & FLAG_CLEAR_MASK) >> FLAG_CLEAR_SHIFT;
  const bool shown = g.next_scene == SCENE_PLAY && !g.stage_hold && !g.hold_no_draw && clear_state != 1;
  return shown ? TaskStatus::Next : TaskStatus::StopChain;
}

namespace {

// The session's player counts join the run's counters: the player is made
// new for every stage, the run record carries them to the result screen. The
// star total is not among them: the items, the spell bonus and the deaths
// count it in the run's record as it changes.
void add_session_counts(RunState& run, const Player& p) {
  auto add = [&](std::size_t counter, std::int32_t v) {
    // The counts are added, not assigned, so a run of several stages sums up its sessions.
    run.run_counters[counter] += static_cast<std::uint32_t>(v);
  };
  add(RUN_COUNTER_MISSES, p.miss_count);
  add(RUN_COUNTER_BOMBS, p.bombs_count);
  add(RUN_COUNTER_LAST_SPELLS, p.window_bombs);
  add(RUN_COUNTER_HUMAN_FRAMES, p.frames_unfocused);
  add(RUN_COUNTER_COUNTED_FRAMES, p.frames_counted);
}

}  // namespace

// Ends the session and saves the run for whatever follows. The record and the counts are copied
// out first, while the player is still there, since its task is among those unregistered below.
void GameManager::remove(World& world) {
  WorldState& s = world.state;
  auto& g = s.globals;
  auto taken = s.game_manager.take();
  if (!taken) base::panic("no game manager");
  s.sys_countdown = 1;
  s.shared_flag = 0;
  if (!s.player) base::panic("no player in this Sys");
  const RunState& live = s.player->run;
  // These two belong to the globals and not to the session, so they are set aside before the whole
  // record is overwritten.
  const auto kept = g.run_state.kept_bytes;
  const auto kept_byte = g.run_state.kept_byte;
  g.run_state = live;
  add_session_counts(g.run_state, *s.player);
  g.run_state.score = std::min(live.score, SCORE_MAX);
  g.run_state.shown_score = g.run_state.score;
  g.run_state.kept_bytes = kept;
  g.run_state.kept_byte = kept_byte;
  s.anm.speed = 1.0f;
  // Music that is to be kept is not stopped, which lets the next session go on with it. end_bgm is
  // called in both cases.
  if (!g.keep_music) {
    s.sound.stop_bgm();
    s.sound.midi_reset();
  }
  s.sound.end_bgm();
  // The list is moved out first, so the loop does not depend on the manager while tasks are being
  // removed.
  std::vector<TaskKey> tasks = std::move(taken->session_tasks);
  taken->session_tasks.clear();
  for (const TaskKey& k : tasks) world.unregister_task(k.kind, k.index);
  clear_lists(world);
  // Watching a replay does not count as play time; the timer is emptied in either case.
  if ((g.flags & FLAG_REPLAY) == 0) {
    add_play_time(world);
  }
  g.play_timer.reset();
  g.flags &= ~FLAG_RUNNING;
  g.pause_menu = 0;
  g.continue_menu = false;
  g.skip_frame = false;
  g.game_frame = 0;
  s.game_manager.put(std::move(taken));
}

// ---- the frame step ----

namespace {

// Decides what one frame may do. Continues come first, then a stage clear, the loading wait,
// pause, replay and demo pacing, and the menus; only a frame that passes them all returns Next and
// lets the later calc tasks run. StopChain freezes the game for this frame without ending the
// session.
TaskStatus frame_step(World& world, GameManager& gm) {
  WorldState& s = world.state;
  auto& g = s.globals;
  if (!s.player) base::panic("no player in this Sys");
  RunState& run = s.player->run;
  const bool replay = (g.flags & FLAG_REPLAY) != 0;
  run.play_frames += 1;
  // 2, 3: continues.
  if (g.continue_counted) {
    g.continue_counted = false;
    run.time_count += 1;
  }
  // A continue resets the run's resources. The score becomes the number of continues used, so
  // after the second one it is 2 and its last digit tells of them. The count therefore has to go
  // up before the score is set.
  if (g.continue_resumed) {
    g.continue_resumed = false;
    const float b = s.player->sht ? s.player->sht->bombs_per_life : 0.0f;
    run.continues_used = static_cast<std::uint8_t>(run.continues_used + 1);
    if (!replay && (g.flags & FLAG_SPELL_PRACTICE) == 0 && g.config_record[37] == 0) {
      count_play(g.score.play_status, clamped_difficulty(g.difficulty), g.shot_type, {COUNTER_CONTINUES});
    }
    run.score = run.continues_used;
    run.shown_score = run.continues_used;
    run.stage_graze = 0;
    run.lives = static_cast<float>(g.config_record[28]);
    s.rng.discard(4);
    run.bombs = std::trunc(b);
    run.stage_point_items = 0;
    run.point_items = 0;
    run.power = 0.0f;
    s.rng.discard(4);
    run.extend_index = 0;
    run.next_extend = 100;
    s.sound.end_bgm();
  }
  // 4, 5.
  g.continues_shown = run.time_count;
  // True only in the frame in which bit 0 or bit 12 goes down. Pressing one while the other is
  // held does not count.
  const bool confirm = (s.input & 0x1001) != 0 && (s.input_prev & 0x1001) == 0;
  // 6: a signalled stage clear.
  const std::uint32_t state_at_start = (g.flags & FLAG_CLEAR_MASK) >> FLAG_CLEAR_SHIFT;
  auto set_clear_state = [&](std::uint32_t v) { g.flags = (g.flags & ~FLAG_CLEAR_MASK) | (v << FLAG_CLEAR_SHIFT); };
  bool pending_set = false;
  if (state_at_start == 2) {
    // Moving on to 3 makes the block run once for each clear.
    set_clear_state(3);
    g.stage_hold = true;
    // -2 stands for no pending scene; the tests below tell by it whether one was chosen.
    g.pending_scene = -2;
    const std::uint64_t stage = g.stage_index % 9;
    const std::size_t d = clamped_difficulty(g.difficulty);
    const std::size_t shot = g.shot_type % 12;
    if (!replay) {
      // One bit for each stage, so index 3 sets 0x0008. A run without continues is entered in both
      // masks, other runs only in all_clears.
      const auto mask = static_cast<std::uint16_t>(1u << stage);
      if (run.continues_used == 0) {
        g.no_continue_clears[shot][d] |= mask;
        g.no_continue_clears[CLEAR_ALL_SHOTS][d] |= mask;
      }
      g.all_clears[shot][d] |= mask;
      g.all_clears[CLEAR_ALL_SHOTS][d] |= mask;
    }
    run.shown_score = run.score;
    if ((g.flags & FLAG_STAGE_PRACTICE) != 0) {
      g.pending_scene = SCENE_GAME_RESULT;
    } else if (stage <= 5) {
      if (replay) {
        std::optional<std::uint64_t> next;
        if (g.replay) {
          // A replay jumps to the next stage that it holds a record for: after index 2 with 3 and
          // 4 missing, that is 5. With none left it returns to the title.
          for (std::uint64_t i = stage + 1; i < 9 && !next; ++i) {
            if (g.replay->stages[i]) next = i;
          }
        }
        if (next) {
          g.stage_index = *next;
          g.next_scene = SCENE_NEXT_STAGE;
        } else {
          g.next_scene = SCENE_TITLE_AFTER_GAME;
        }
      } else if (run.time_count >= 12) {
        g.pending_scene = SCENE_ENDING;
        g.flags &= ~(FLAG_STAGE_PRACTICE | FLAG_REPLAY | FLAG_CLEARED);
      } else {
        g.stage_index = next_story_stage(stage, g.shot_type, g.flags);
        g.next_scene = SCENE_NEXT_STAGE;
      }
    } else if (replay) {
      g.pending_scene = SCENE_TITLE_AFTER_GAME;
    } else if (g.difficulty <= 3) {
      g.flags |= FLAG_CLEARED;
      g.pending_scene = SCENE_ENDING;
    } else {
      g.no_continue_clears[shot][4] |= 0x8000;
      g.all_clears[CLEAR_ALL_SHOTS][4] |= 0x8000;
      bump(g.score.play_status.counters[4][COUNTER_CLEARS]);
      bump(g.score.play_status.counters[ALL_DIFFICULTIES][COUNTER_CLEARS]);
      g.flags |= FLAG_CLEARED;
      g.pending_scene = SCENE_GAME_RESULT;
    }
    pending_set = g.pending_scene != -2;
  }
  // Shared by the exits below. It acts only in the frame that began with the signal, and asks for
  // a capture only if no scene is pending, since only then does another stage follow.
  auto clear_picture = [&] {
    // 8: the stage-clear picture.
    if (state_at_start == 2 && g.pending_scene == -2 && s.hud) {
      AnmVm& vm = s.hud->stage_capture_vm;
      vm.set_script(s.anm, s.rng, 3, 1);
      if (!s.anm.capture_request) {
        // The capture is requested only if slot 3 is loaded and the sprite number lies inside it;
        // a request already waiting is left alone.
        if (const AnmSlot* slot = s.anm.loaded(3); slot != nullptr && vm.sprite < slot->sprites.size()) {
          s.anm.capture_request = slot->sprites[vm.sprite];
        }
      }
    }
    // Tells the loading wait that this session is over, so it stops the chain without ever
    // releasing play.
    if (state_at_start == 2) gm.cleared = 1;
  };
  if (pending_set && !replay) {
    clear_picture();
    return TaskStatus::StopChain;
  }
  // 7: leaving the clear state.
  if (((g.flags & FLAG_CLEAR_MASK) >> FLAG_CLEAR_SHIFT) != 0) {
    // The clear state is left on a confirm, but a replay and the late stages do not wait for one.
    // A pending scene then becomes the next scene.
    if (confirm || replay || g.stage_index % 9 >= 6) {
      set_clear_state(0);
      if (g.pending_scene != -2) {
        g.next_scene = g.pending_scene;
        clear_picture();
        return TaskStatus::StopChain;
      }
    }
  }
  clear_picture();
  // 9: the loading wait.
  if (g.stage_hold) {
    g.hold_no_draw = gm.cleared == 0;
    g.stage_hold_frames += 1;
    const std::int32_t n = g.stage_hold_frames;
    if (gm.cleared != 0) return TaskStatus::StopChain;
    bool t1 = false, t2 = false, t3 = false;
    // With a trace, its recorded call counts decide when the title, the loaded state and the
    // release come; otherwise the frame counts worked out by start do.
    if (g.trace && !g.trace->due_triples.empty()) {
      const std::uint64_t now = g.trace->calc_count + 1;
      const auto& f = g.trace->due_triples.front().calcs;
      t1 = now >= f[0];
      t2 = now >= f[1];
      t3 = now >= f[2];
    } else {
      t3 = t2 = n >= gm.load_frames;
      t1 = n >= gm.title_frame;
    }
    // title_pending lets the gauge be set up once, though t1 stays true on later frames.
    if (gm.title_pending == 1 && t1) {
      gm.title_pending = 0;
      s.gauge_display.minimum = gm.title_range.first;
      s.gauge_display.maximum = gm.title_range.second;
      s.ascii_layer.setup_gauge(s.anm, s.rng, gm.title_range.first, gm.title_range.second);
    }
    const std::uint32_t clear_state = (g.flags & FLAG_CLEAR_MASK) >> FLAG_CLEAR_SHIFT;
    // Play begins only when loading is done and the clear state is back at 0. After a cleared
    // stage the wait therefore lasts until the player confirms, however long ago loading ended.
    if (t3 && clear_state == 0) {
      g.stage_hold = false;
      s.wait_frames = 60;
      g.stage_hold_steps = 0;
      g.flags &= ~(FLAG_CLEAR_MASK | (1u << 9));
      s.effects.scene_signal = true;  // the effects' one-shot scene trigger
      if (g.trace && !g.trace->due_triples.empty()) g.trace->due_triples.pop_front();
    } else if (t2 || t3) {
      // Loaded but not released yet: the first such frame signals the effects, and the second
      // raises the hold level to 2.
      if (g.stage_hold_steps == 0) s.effects.scene_signal = true;
      if (g.stage_hold_steps == 1 && g.stage_hold_level < 2) g.stage_hold_level = 2;
      g.stage_hold_steps += 1;
    }
    return TaskStatus::StopChain;
  }
  // 10: a playing frame.
  g.hold_no_draw = false;
  g.stage_hold_level = 0;
  // Music starts here and not in start, so it begins with the first playing frame. Clearing
  // music_start makes it happen once.
  if (gm.music_start == 1) s.sound.play_bgm_slot(0);
  gm.music_start = 0;
  // 11: pause.
  const bool pause_pressed = (s.input & 0x8) != 0 && (s.input_prev & 0x8) == 0;
  // A pause needs a fresh press and is refused in a demo, while a menu is open and on a frame
  // marked to be skipped.
  if (!g.continue_menu && !g.pause_menu && (g.flags & FLAG_DEMO) == 0 && !g.skip_frame && pause_pressed) {
    g.pause_menu = 1;
    run.run_counters[RUN_COUNTER_PAUSES] += 1;
    // Stops the play clock, so that time spent in the menu is not counted.
    add_play_time(world);
    play_se(s.se_queue, SE_PAUSE, 0);
    if (!(s.sound.music_mode == MUSIC_OFF || s.sound.midi())) {
      s.sound.commands.emplace_back(std::in_place_type<output::BgmCommand>, output::EndBgm{true});
    }
    // The state is put back after the draws, so pausing has no effect on the random choices of the
    // game.
    const std::uint16_t seed = s.rng.state;
    s.rng.discard(4);
    s.rng.state = seed;
  }
  // 12: dropped replay frames.
  if (replay && g.playback_speed == 1) {
    const bool dialogue = s.dialogue_box && s.dialogue_box->script && s.dialogue_box->entry >= 0;
    // Frames are not dropped while dialogue is running, and the counter stands still as well.
    if (!dialogue) {
      g.slow_counter += 1;
      if (replay_frame_dropped(g.replay_fps, g.slow_counter)) return TaskStatus::StopChain;
    }
  }
  // 13: the demo.
  if ((g.flags & FLAG_DEMO) != 0) {
    g.demo_frames += 1;
    const std::int32_t m = g.demo_frames;
    const auto [fade_at, end_at] = DEMO_TIMING[g.demo_index % 4];
    // Any newly pressed button asks for the title, but the rest of this frame still runs.
    if ((s.input & ~s.input_prev) != 0) g.next_scene = SCENE_TITLE;
    if (m == fade_at) {
      s.sound.demo_fade(s.anm.speed);
      ScreenRequest fx;
      // The effect lasts until the demo ends: 6120 - 6000 is 120 frames for the first demo.
      fx.param0 = end_at - m;
      fx.draw_priority = SCREEN_DRAW_PRIORITY;
      fx.type = 2;
      const std::uint64_t index = s.effects.take_screen_slot();
      s.effects.screen_effects[index] = fx;
      // The draw half is registered only if the calc half was accepted.
      if (world.register_task(Chain::Calc, 3, 0, TaskKind::ScreenEffect, index)) {
        (void)world.register_task(Chain::Draw, 21, 0, TaskKind::ScreenEffect, index);
      }
    }
    if (m >= end_at) {
      g.next_scene = SCENE_TITLE;
      return TaskStatus::StopChain;
    }
  }
  // 14: the frame's viewport and clear.
  output::DrawList& dl = world.draw_list;
  dl.viewport = output::FULL_SCREEN;
  if (!dl.capture_off) {
    dl.push_viewport(output::FULL_SCREEN);
    // The colour holds alpha in its top byte, then red, green and blue: 0xff102030 clears to 16,
    // 32, 48 with alpha 255.
    const std::uint32_t c = s.stage ? s.stage->stage_colour : 0xff000000u;
    dl.push(output::Clear{output::Rgba8{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                  static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)}});
  }
  // 15: menus.
  if (g.pause_menu) {
    g.flags &= ~FLAG_RUNNING;
    return TaskStatus::StopChain;
  }
  if (g.continue_menu) {
    g.flags &= ~FLAG_RUNNING;
    return TaskStatus::StopChain;
  }
  g.flags |= FLAG_RUNNING;
  // 16: a running frame.
  roll_score_display(run);
  run.frame_points = 0;
  if (s.enemies) s.enemies->world_flag_copy = g.shot_type;  // the shot type, every running frame
  if (g.config_record[37] != 0) {
    g.skip_frame = false;
    if (!s.bullets) {
      g.slow_counter = 0;
    } else {
      g.slow_counter += 1;
      const std::int32_t k = g.slow_counter;
      const std::uint64_t b = s.bullets->live_count;
      // The more bullets are alive, the more often a frame is skipped: every third from 320, every
      // fourth from 224, every fifth from 128. With 250 bullets the counts 4, 8 and 12 are
      // skipped. Below 128 the count starts over.
      if ((b >= 320 && k % 3 == 0) || (b >= 224 && b < 320 && k % 4 == 0) || (b >= 128 && b < 224 && k % 5 == 0)) {
        g.skip_frame = true;
        return TaskStatus::StopChain;
      }
      if (b < 128) g.slow_counter = 0;
    }
  }
  // 17.
  g.game_frame += 1;
  run.run_counters[RUN_COUNTER_PROGRESS] += 1;
  if (const auto& fx = world.options.screen_fx_request; fx && fx->frame == g.game_frame) {
    s.effects.push_screen_request(fx->kind, fx->params[0], fx->params[1], fx->params[2], fx->params[3]);
  }
  return TaskStatus::Next;
}

}  // namespace

// Takes the manager out so that frame_step can change it and the world side by side, and puts it
// back whatever the status.
TaskStatus GameManager::calc(World& world) {
  auto taken = world.state.game_manager.take();
  if (!taken) base::panic("no game manager");
  const TaskStatus status = frame_step(world, *taken);
  world.state.game_manager.put(std::move(taken));
  return status;
}

void install_game_manager_tasks(TaskTable& table) {
  table[TaskKind::GameManager].on_register = [](World& w, TaskKey, Chain chain) -> Expected<void, TaskError> {
    // The manager has entries in two chains, and this test makes the set-up run for the calc one
    // only. An error from start makes the registration itself fail.
    if (chain != Chain::Calc) return {};
    if (auto r = GameManager::start(w); !r) return unexpected(TaskError{r.error().chain()});
    return {};
  };
  table[TaskKind::GameManager].calc = [](World& w, TaskKey, std::uint8_t) { return GameManager::calc(w); };
  table[TaskKind::GameManager].draw = [](World& w, TaskKey, std::uint8_t) { return GameManager::draw(w); };
  table[TaskKind::GameManager].on_remove = [](World& w, TaskKey, Chain chain, std::uint8_t) {
    // As with the start, the clean-up belongs to the calc entry alone, so it is not run a second
    // time for the draw entry.
    if (chain == Chain::Calc) GameManager::remove(w);
  };
}

}  // namespace velk::core
