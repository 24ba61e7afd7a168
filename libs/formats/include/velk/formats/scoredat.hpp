// "score.dat", the game's score file: high scores, clear masks, spell-card
// histories, practice scores, play time and the version that wrote it. The
// file is a block scramble over a 28-byte header (checksum, running XOR key)
// and an LZSS body holding a sequence of tagged chunks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/formats/errors.hpp"
#include "velk/formats/version_list.hpp"

namespace velk::formats {

inline constexpr std::size_t SCORE_HEADER_SIZE = 28;
inline constexpr std::size_t SCORE_CHUNK_HEADER_SIZE = 12;
inline constexpr std::uint16_t SCORE_FORMAT_VERSION = 1;
// Largest decoded body a file may claim. A full record with ten scores for
// every shot type and difficulty decodes to about 350 KiB; a claim above
// this is refused as a bad header before anything is reserved for it.
inline constexpr std::uint32_t SCORE_DAT_MAX_DECODED = 4u << 20;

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
