// Replay files (".rpy"): one recorded game. A 104-byte header with a checksum
// and an additive running scramble, an LZSS body holding the 204-byte info
// header and up to nine stage records of per-frame input words with a
// frame-rate log, then a readable "USER" section for other tools.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/formats/errors.hpp"
#include "velk/formats/version_list.hpp"

namespace velk::formats {

inline constexpr std::size_t REPLAY_HEADER_SIZE = 104;
inline constexpr std::size_t REPLAY_INFO_SIZE = 204;
inline constexpr std::size_t REPLAY_STAGE_HEADER_SIZE = 36;
inline constexpr std::size_t REPLAY_STAGE_SLOTS = 9;
inline constexpr std::uint16_t REPLAY_FORMAT_VERSION = 6;
// Offset of the configuration's slow-mode byte inside the info header.
inline constexpr std::size_t REPLAY_INFO_SLOW_MODE_AT = 113;
// Largest decoded body a file may claim: nine stages of an hour's input each
// fit easily. A larger claim is refused before anything is reserved for it.
inline constexpr std::uint32_t REPLAY_MAX_DECODED = 16u << 20;

// The info header, field by field (204 bytes).
struct ReplayInfo {
  std::uint8_t random = 0;                  // 0: second draw when building, 0 while recording
  std::uint8_t byte_1 = 100;                // 1
  std::uint8_t shot_type = 0;               // 2: readers take it modulo 12
  std::uint8_t difficulty = 0;              // 3: readers take at most 4
  std::array<std::uint8_t, 6> date{};       // 4: "MM/DD", NUL-terminated
  std::array<std::uint8_t, 9> name{'N', 'O', ' ', 'N', 'A', 'M', 'E', 0, 0};  // 10
  std::uint8_t practice = 0;                // 19
  std::uint16_t spell_card = 0xFFFF;        // 20: 0xFFFF when the run is no spell practice
  std::array<std::uint8_t, 48> card_name{}; // 22
  std::uint16_t word_70 = 256;              // 70
  std::uint32_t score = 0;                  // 72
  std::array<std::uint8_t, 60> config{};    // 76: the configuration record at the start
  std::array<std::uint8_t, 36> reserved_136{};
  float float_172 = 1.12f;                  // 172
  float slow_rate = 0.0f;                   // 176
  std::uint8_t clear_state = 0;             // 180: 2, 1 or 0
  std::array<std::uint8_t, 3> reserved_181{};
  std::uint32_t word_184 = 30;              // 184
  std::uint32_t exe_size = 0;               // 188
  std::uint32_t exe_checksum = 0;           // 192
  std::array<std::uint8_t, 8> version_name{};  // 196

  // A fresh info header for a recording: everything at its initial value and
  // the version triple of the build.
  static ReplayInfo for_recording(const VersionRecord& version);

  std::array<std::uint8_t, REPLAY_INFO_SIZE> encode() const;
  static ReplayInfo decode(std::span<const std::uint8_t, REPLAY_INFO_SIZE> bytes);
  // A negative high byte of the card number marks a run that is no spell practice.
  bool is_spell_practice() const { return (spell_card >> 8) < 0x80; }
  bool operator==(const ReplayInfo&) const = default;
};

// The player's state at the start of a stage (36 bytes).
struct ReplayStageHeader {
  std::int32_t score = 0;             // 0: low 32 bits of the score at the end of the stage
  std::uint32_t point_items = 0;      // 4
  std::int32_t score_counter_8 = 0;   // 8
  std::int32_t extends_granted = 0;   // 12
  std::int32_t next_extend = 0;       // 16: point items of the next extend
  std::int32_t score_counter_20 = 0;  // 20
  std::int16_t gauge = 0;             // 24
  std::int16_t rng_state = 0;         // 26
  std::uint8_t power = 0;             // 28
  std::uint8_t lives = 0;             // 29
  std::uint8_t bombs = 0;             // 30
  std::uint8_t level = 0;             // 31
  std::uint8_t flag_32 = 0;           // 32
  std::uint8_t counter_33 = 0;        // 33
  std::uint8_t counter_34 = 0;        // 34

  std::array<std::uint8_t, REPLAY_STAGE_HEADER_SIZE> encode() const;  // byte 35 is 0
  static ReplayStageHeader decode(std::span<const std::uint8_t, REPLAY_STAGE_HEADER_SIZE> bytes);
  bool operator==(const ReplayStageHeader&) const = default;
};

// Power, lives and bombs are floats in the player state: clamped to 0..255
// and truncated when stored.
std::uint8_t replay_stage_byte(float value);

struct ReplayStage {
  std::array<std::uint8_t, REPLAY_STAGE_HEADER_SIZE> header{};
  std::vector<std::uint16_t> inputs;     // one word per recorded frame
  std::vector<std::uint8_t> frame_log;   // one byte per 30 frames plus one
  // The decoded bytes after this stage's input words, up to the end of the
  // body: playback reads them as input words past the stage's own end.
  std::vector<std::uint8_t> tail;

  bool operator==(const ReplayStage&) const = default;
};

struct Replay {
  std::array<std::uint8_t, REPLAY_INFO_SIZE> info{};
  std::vector<std::uint8_t> user;  // the file's bytes after the stored size
  std::array<std::optional<ReplayStage>, REPLAY_STAGE_SLOTS> stages;
  std::uint32_t first_frame_log_offset = 0;
  std::uint8_t playback_mode = 0;  // the file's byte 6, written back unchanged

  Replay clone() const { return *this; }
  bool operator==(const Replay&) const = default;
};

// Reads a replay file, checking its version triple against the list.
Expected<Replay, ReplayError> parse_replay(std::span<const std::uint8_t> file,
                                           std::optional<std::string_view> version_list);

// The three draws of the game's random generator a saved file takes, in draw
// order: the first gives the key byte, the second info byte 0, the third
// file byte 20.
struct ReplayDraws {
  std::uint16_t key = 0;
  std::uint16_t info = 0;
  std::uint16_t header = 0;
};

// The file's bytes up to its stored size: the replay's info header (byte 0
// replaced by the second draw) and its present stages, compressed, checksummed
// and scrambled. The USER section is appended by the caller.
std::vector<std::uint8_t> encode_replay_file(const Replay& replay, const ReplayDraws& draws);

// For files assembled by hand: the checksum (start value plus every byte
// from offset 21) and the additive scramble of bytes 24 onwards with the key
// at byte 21, over a whole plain file up to its stored size.
std::uint32_t replay_checksum(std::span<const std::uint8_t> plain);
std::vector<std::uint8_t> scramble_replay(std::span<const std::uint8_t> plain);

// The "USER" section around Shift-JIS text: NUL-terminated, with a second NUL
// when the text's length is even, so the section size is always even.
std::vector<std::uint8_t> replay_user_section(std::string_view sjis_text);

// What the USER section's eleven lines show, as UTF-8 texts and numbers.
struct ReplayUserFields {
  std::string player_name;
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // local time of the save
  std::string character_name;  // the built-in text of the shot type
  std::uint32_t score = 0;
  std::uint8_t difficulty = 0;
  bool spell_practice = false;
  std::uint16_t card_number = 0;
  std::string card_name;  // decoded from Shift-JIS
  bool cleared = false;
  std::uint64_t stage_index = 0;
  std::int32_t misses = 0;
  std::int32_t bombs = 0;
  float slow_rate = 0.0f;
  std::int32_t human_rate_numerator = 0;
  std::int32_t human_rate_denominator = 0;
};

// The eleven lines, each label, a tab, the value and "\r\n", in UTF-8; the
// section stores them encoded as Shift-JIS.
std::string replay_user_text(const ReplayUserFields& fields);

// The run's ratio of the two counters times 10000 (0 when the divisor is 0),
// as the high-score record stores it and the USER section shows it.
std::int64_t replay_human_rate(std::int32_t numerator, std::int32_t denominator);

// Texts of the info header: the date (bytes 4.., at most 6) and the player
// name (10.., at most 9) up to the first NUL as lossy UTF-8; the spell card's
// name (22.., at most 48) up to the first NUL as raw bytes.
std::string replay_date_text(const Replay& replay);
std::string replay_name_text(const Replay& replay);
std::vector<std::uint8_t> replay_card_name(const Replay& replay);
std::uint32_t replay_header_score(const Replay& replay);
float replay_slow_rate(const Replay& replay);

}  // namespace velk::formats
