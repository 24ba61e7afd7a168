// The LZSS bit stream that compresses the game archive's members and entry
// table, and the game's replay and score files: literals and back references
// into an 8192-byte history ring, written most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velk::formats {

// Size of the history ring; a match names a ring index, not a distance.
inline constexpr std::size_t LZSS_RING_SIZE = 8192;
// The encoder never reaches further back than this, so a match's source is
// never overwritten while it is being copied.
inline constexpr std::size_t LZSS_MAX_DISTANCE = 8174;
inline constexpr std::size_t LZSS_MIN_MATCH = 3;
inline constexpr std::size_t LZSS_MAX_MATCH = 18;
// Absolute bound on the decoder's up-front reservation, whatever size hint a
// file's header claims. Larger outputs still decode; the buffer just grows.
inline constexpr std::size_t LZSS_MAX_RESERVE = std::size_t{64} << 20;

// Decodes a stream. Never fails: stops at the end marker (a match offset of 0)
// or after the first token that needed bits past the end of the input, which
// are read as zeros. `expected_size` is only a capacity hint; the output is
// neither cut to it nor checked against it.
std::vector<std::uint8_t> lzss_decode(std::span<const std::uint8_t> input, std::size_t expected_size);

// Encodes greedily with hash chains: at each position the longest match
// within LZSS_MAX_DISTANCE wins, the nearest among equals. Always ends with
// the end marker, the last byte padded with zero bits.
std::vector<std::uint8_t> lzss_encode(std::span<const std::uint8_t> input);

}  // namespace velk::formats
