// "score.dat", the game's score file: high scores, clear masks, spell-card
// histories, practice scores, play time and the version that wrote it. The
// file is a block scramble over a 28-byte header (checksum, running XOR key)
// and an LZSS body holding a sequence of tagged chunks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/formats/errors.hpp"
#include "velk/formats/spellcard.hpp"
#include "velk/formats/version_list.hpp"

namespace velk::formats {

inline constexpr std::size_t SCORE_HEADER_SIZE = 28;
inline constexpr std::size_t SCORE_CHUNK_HEADER_SIZE = 12;
inline constexpr std::uint16_t SCORE_FORMAT_VERSION = 1;
// Largest decoded body a file may claim. A full record with ten scores for
// every shot type and difficulty decodes to about 350 KiB; a claim above
// this is refused as a bad header before anything is reserved for it.
inline constexpr std::uint32_t SCORE_DAT_MAX_DECODED = 4u << 20;

inline constexpr std::size_t SHOT_TYPE_COUNT = 12;
inline constexpr std::size_t DIFFICULTY_COUNT = 5;
inline constexpr std::size_t PRACTICE_STAGE_COUNT = 9;
inline constexpr std::size_t CLEAR_RECORD_COUNT = 13;
inline constexpr std::size_t LAST_WORD_COUNT = 17;
inline constexpr std::size_t HIGH_SCORE_RECORD_SIZE = 360;
inline constexpr std::size_t PLAY_STATUS_SIZE = 540;

// One HSCR chunk, kept whole: the score file stores it unchanged.
using HighScoreRecord = std::array<std::uint8_t, HIGH_SCORE_RECORD_SIZE>;

// Practice games of one shot type, per stage and difficulty.
struct PracticeRecord {
  std::array<std::array<std::int32_t, DIFFICULTY_COUNT>, PRACTICE_STAGE_COUNT> games{};        // practice games started
  std::array<std::array<std::int32_t, DIFFICULTY_COUNT>, PRACTICE_STAGE_COUNT> best_scores{};  // at most 999,999,999
  std::uint8_t present = 0;  // set when a practice game starts with this shot type; only such records are written
  bool operator==(const PracticeRecord&) const = default;
};

// The clear masks of one shot type (and a thirteenth record), per difficulty:
// the clears without a continue (CLRD bytes 12..21), then every clear (22..31).
struct ClearRecord {
  std::array<std::uint16_t, DIFFICULTY_COUNT> no_continue{1, 1, 1, 1, 1};
  std::array<std::uint16_t, DIFFICULTY_COUNT> cleared{1, 1, 1, 1, 1};
  std::uint8_t ending_skippable = 0;
  bool operator==(const ClearRecord&) const = default;
};

// Play time and play counters (the PLST payload).
struct PlayStatus {
  std::array<std::uint32_t, 4> total_time{};  // hours, minutes, seconds, milliseconds
  std::array<std::uint32_t, 4> game_time{};   // time spent in games, same fields
  // Blocks 0..4 per difficulty, block 6 for all; [0] games started,
  // [1..12] per shot type, [13] retries, [14] all clears, [16] practice games.
  std::array<std::array<std::int32_t, 17>, 7> counters{};
  std::array<std::uint8_t, 32> flags{};
  bool operator==(const PlayStatus&) const = default;
};

struct LastName {
  std::array<std::uint8_t, 8> name{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  std::int32_t value = 0;
  bool operator==(const LastName&) const = default;
};

// The in-memory score record that "score.dat" stores.
struct ScoreData {
  std::vector<HighScoreRecord> high_scores;  // grouped by (difficulty, shot type), rank order within a group
  std::vector<SpellCardRecord> spell_cards = std::vector<SpellCardRecord>(SPELL_CARD_COUNT);
  std::array<PracticeRecord, SHOT_TYPE_COUNT> practice{};
  VersionRecord version = current_version_record(std::nullopt);
  LastName last_name;
  PlayStatus play_status;
  std::array<ClearRecord, CLEAR_RECORD_COUNT> clears{};
  std::array<std::uint8_t, LAST_WORD_COUNT> last_word_unlocks{};  // byte k is 205 + k once unlocked

  // The default record, its version triple taken from the game data's
  // version list when it has a line for this build, so that a file written
  // from it passes the list's check at the next start.
  static ScoreData make_default(std::optional<std::string_view> version_list);
  bool operator==(const ScoreData&) const = default;
};

std::array<std::uint8_t, PLAY_STATUS_SIZE> encode_play_status(const PlayStatus& s);
PlayStatus decode_play_status(std::span<const std::uint8_t, PLAY_STATUS_SIZE> bytes);

// Reads a whole score file. Every fault gives a ScoreDatError and no record.
Expected<ScoreData, ScoreDatError> parse_score_dat(std::span<const std::uint8_t> file,
                                                   std::optional<std::string_view> version_list);

// The file's bytes for a record and the two random bytes of its header.
std::vector<std::uint8_t> encode_score_dat(const ScoreData& data, std::uint8_t random1, std::uint8_t random2);

// The chunk sequence encode_score_dat compresses, in written order.
std::vector<std::uint8_t> score_dat_chunks(const ScoreData& data);

// One chunk met by the walk: its whole bytes (header included, `size` long).
struct ScoreChunk {
  std::array<char, 4> tag{};
  std::uint8_t version = 0;
  std::span<const std::uint8_t> bytes;

  bool is(std::string_view t, std::uint8_t v) const {
    return version == v && t.size() == 4 && std::equal(t.begin(), t.end(), tag.begin());
  }
};

// Undoes the outer scramble and the running key, tests the checksum and the
// header, and decodes the body: the 28 header bytes followed by the decoded
// chunks, the buffer the chunk offsets count in.
Expected<std::vector<std::uint8_t>, ScoreDatError> open_score_dat(std::span<const std::uint8_t> file);

// Walks the chunks of an opened buffer from offset 28, checking every version
// 1 VRSM chunk against the list before anything else, and hands each chunk
// that lies wholly inside the buffer to `visit`. Ends at a chunk that runs
// past the end; fails when no VKSK chunk was met.
Expected<void, ScoreDatError> walk_score_chunks(
    std::span<const std::uint8_t> buffer, std::optional<std::string_view> version_list,
    const std::function<Expected<void, ScoreDatError>(const ScoreChunk&)>& visit);

// The inverse of open_score_dat: compresses the chunk sequence, writes the
// header with the two random bytes (at 1 and 6), the checksum, the running
// key and the outer scramble.
std::vector<std::uint8_t> seal_score_dat(std::span<const std::uint8_t> chunks, std::uint8_t random1,
                                         std::uint8_t random2);

// The last two steps of sealing, for files assembled by hand: the running
// key over bytes 2 onwards (keys taken from the plain bytes), then the outer
// block scramble.
std::vector<std::uint8_t> scramble_score_dat(std::span<const std::uint8_t> plain);

// The header's checksum: the 16-bit sum of every byte from offset 4.
std::uint16_t score_dat_checksum(std::span<const std::uint8_t> plain);

// A chunk header: tag, size twice, version, three zero bytes.
std::array<std::uint8_t, SCORE_CHUNK_HEADER_SIZE> score_chunk_header(std::string_view tag, std::uint16_t size,
                                                                     std::uint8_t version);

// Thirteen (three) consecutive i32 values from the cursor, advancing it.
Expected<std::array<std::int32_t, 13>, Truncated> read_i32x13(base::ByteReader& r);
Expected<std::array<std::int32_t, 3>, Truncated> read_i32x3(base::ByteReader& r);

}  // namespace velk::formats
