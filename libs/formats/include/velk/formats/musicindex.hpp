// "sorbgm.fmt": where each music track lies in the music data "sorbgm.dat"
// and where it loops. A run of 52-byte records, ended by a record whose first
// byte is 0; the sample data are 4-byte frames (two 16-bit channels).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velk::formats {

inline constexpr std::size_t BGM_INDEX_RECORD_SIZE = 52;
inline constexpr std::size_t BGM_INDEX_NAME_SIZE = 16;
inline constexpr std::size_t BGM_FRAME_SIZE = 4;

struct BgmIndexEntry {
  std::string name;               // lossy UTF-8 of the 16 name bytes, trailing NULs removed
  std::uint64_t data_offset = 0;  // byte offset of the first sample in "sorbgm.dat"
  std::uint64_t loop_start = 0;   // frames from the first sample
  std::uint64_t length = 0;       // frames; the end of the loop

  bool operator==(const BgmIndexEntry&) const = default;
};

// Yields one entry per whole record; a trailing piece shorter than a record is
// never read, and once a record starting with 0 is met it stays ended.
class BgmIndexReader {
 public:
  explicit BgmIndexReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::optional<BgmIndexEntry> next();

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

// Every entry of the index in file order; never fails.
std::vector<BgmIndexEntry> read_bgm_index(std::span<const std::uint8_t> bytes);

}  // namespace velk::formats
