// The rules of the score record: the high-score tables of each shot type and
// difficulty with their dummy entries and ranking, the difficulty of every
// spell card, the Last Word unlocks, and putting back the spell-card records
// of a game whose progress is not kept.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velk/formats/scoredat.hpp"

namespace velk::core {

using formats::ClearRecord;
using formats::HighScoreRecord;
using formats::ScoreData;
using formats::SpellCardRecord;

inline constexpr std::size_t HIGH_SCORE_TABLE_SIZE = 10;
inline constexpr std::uint32_t HIGH_SCORE_MAX = 999'999'999;
inline constexpr std::uint16_t FIRST_LAST_WORD_CARD = 205;

// ---- High-score records ----------------------------------------------------

// A fresh record: tag "HSCR", both sizes 360, version 4, every other byte 0.
HighScoreRecord new_hscr_chunk();
// The dummy of a rank (0 for the first place) in a table of one difficulty:
// tag "DMYS", score 100000 down to 10000, name "--------", date "--/--".
HighScoreRecord dummy_high_score(std::size_t rank, std::uint8_t difficulty);

std::uint32_t high_score_value(const HighScoreRecord& r);
bool is_dummy(const HighScoreRecord& r);

// Fills a record made by new_hscr_chunk: score, shot type, difficulty, stage
// byte (99 after an all clear), the 8-byte name (byte 31 cleared) and the
// date (at most 5 bytes, after clearing bytes 32 to 37).
void set_high_score_entry(HighScoreRecord& r, std::uint32_t score, std::uint8_t shot_type, std::uint8_t difficulty,
                          std::uint8_t stage, const std::array<std::uint8_t, 8>& name, std::string_view date);

// The name (bytes 23.., at most 9) and date (32.., at most 6) up to the first
// 0, each byte read as a Latin-1 character.
std::string high_score_name(const HighScoreRecord& r);
std::string high_score_date(const HighScoreRecord& r);

// The ten-entry table of one (shot type, difficulty) pair: the stored
// records of the pair in list order, placed among the ten dummies.
std::vector<HighScoreRecord> high_score_table(std::span<const HighScoreRecord> high_scores, std::uint8_t shot_type,
                                              std::uint8_t difficulty);

// Ranks a new record in its pair's table (above every entry of the same
// score), rewrites the list grouped by difficulty and shot type, and tells
// whether the record made the ten.
bool insert_high_score(std::vector<HighScoreRecord>& high_scores, const HighScoreRecord& record);

// Rebuilds the whole list into groups of at most ten per pair, each in rank
// order, the groups ordered by difficulty, then shot type.
void regroup_high_scores(std::vector<HighScoreRecord>& high_scores);

// The index of the first record whose new-entry flag (byte 9) is set.
std::optional<std::size_t> first_flagged_entry(std::span<const HighScoreRecord> high_scores);

// ---- Spell cards ---------------------------------------------------------------

// 0..3 for the story cards 0..190, 4 (Extra) for 191..204, 5 (Last Word)
// for 205 and above.
std::uint8_t spell_card_difficulty(std::size_t card);

// Ascending card numbers of a difficulty among the cards 0..204; difficulty
// 5 and above gives every card 0..221.
std::vector<std::uint16_t> spell_cards_for_difficulty(std::uint8_t difficulty);

// Sets the bytes of `last_word_unlocks` whose rule holds, reading the spell
// cards of the record and the live clear masks; a rule that does not hold
// leaves its byte as it was.
void update_last_word_unlocks(ScoreData& score, std::span<const ClearRecord, formats::CLEAR_RECORD_COUNT> clears);

// Puts the snapshot taken at the game's start back in place of the spell-card
// records, when there is one: progress made in slow mode is not kept.
void copy_spell_records(ScoreData& score, const std::optional<std::vector<SpellCardRecord>>& snapshot);

}  // namespace velk::core
