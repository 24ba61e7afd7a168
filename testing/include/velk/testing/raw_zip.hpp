// A zip writer that does exactly what it is told, for the zips a careful
// writer refuses to make: sizes that lie, wrong checksums, the encrypted
// flag, repeated names, names in any byte encoding, links, many entries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "velk/testing/bytes.hpp"

namespace velk::testing {

struct RawZipEntry {
  std::string name{};  // stored byte for byte
  Bytes data{};
  bool deflate = true;                          // method 8 (raw Deflate), else stored
  std::optional<std::uint32_t> recorded_size{};  // the unpacked size written in both headers
  std::optional<std::uint32_t> crc{};            // the checksum written in both headers
  bool encrypted = false;                       // general-purpose flag bit 0
  bool utf8 = false;                            // general-purpose flag bit 11
  std::uint8_t host = 3;                        // "version made by" host: 3 Unix, 0 MS-DOS
  std::uint32_t unix_mode = 0100644;            // top 16 bits of the external attributes
};

// The zip of these entries in this order, local headers first, then the
// central directory and its end record.
Bytes raw_zip(std::span<const RawZipEntry> entries);

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes);

}  // namespace velk::testing
