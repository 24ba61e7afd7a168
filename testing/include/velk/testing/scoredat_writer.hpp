// Writes "score.dat" files for tests and fuzz seeds: chunks assembled by hand
// and sealed with the library's own LZSS encoder and scrambles, with knobs
// for damaged headers and bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "velk/testing/bytes.hpp"

namespace velk::testing {

// One chunk: the 12-byte header (size twice, version) and the payload. The
// size field defaults to the chunk's real length.
Bytes score_chunk(std::string_view tag, std::uint8_t version, std::span<const std::uint8_t> payload,
                  std::optional<std::uint16_t> size = {});

// A VRSM chunk of version 1 for a version name and its two numbers.
Bytes score_version_chunk(std::string_view name, std::uint32_t exe_size, std::uint32_t exe_checksum);

// Overrides for writing malformed files. Unset fields take the values the
// chunks give.
struct ScoreDatKnobs {
  std::uint8_t random1 = 0x3C;
  std::uint8_t random2 = 0xC3;
  std::optional<std::uint16_t> checksum;
  std::optional<std::uint16_t> format_version;
  std::optional<std::uint32_t> header_size;
  std::optional<std::uint32_t> decoded_size;
  std::optional<Bytes> stored_body;  // raw bytes in place of the compressed chunks
};

// A whole file around a chunk sequence.
Bytes write_score_dat_chunks(std::span<const std::uint8_t> chunks, const ScoreDatKnobs& knobs = {});

// A small representative file: a record with one high score, one spell card,
// one practice record and a clear mask, its version from sample_version_list().
Bytes sample_score_dat();

}  // namespace velk::testing
