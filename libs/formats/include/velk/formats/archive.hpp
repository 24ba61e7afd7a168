// The DRVA archive, "velk.dat": the installed game's data files in one file,
// each member LZSS-compressed, indexed by an entry table at the end, with a
// block scramble over the header, the table and many members' contents.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/formats/errors.hpp"
#include "velk/formats/game_storage.hpp"

namespace velk::formats {

// One of the fixed parameter sets of the block scramble.
struct ScrambleParams {
  std::uint32_t block_size = 1;  // length of one interleave block, never 0
  std::int32_t limit = 0;        // leading bytes to process, rounded up to whole blocks; <= 0 processes none
  std::uint8_t key = 0;          // starting value of the rolling XOR key
  std::uint8_t step = 0;         // added to the key after every byte
};

enum class ScrambleDirection : std::uint8_t {
  Unscramble = 0,  // what every reader applies
  Scramble = 1,    // its inverse, for writers
};

// Interleaves each block (its first half to the odd positions from the block's
// end downwards, the rest to the even ones) and XORs every byte with a key
// that advances by `step` per byte across blocks. A short last block of less
// than a quarter block, and the last byte of an odd-length input, are left
// untouched. Returns new bytes of the same length.
std::vector<std::uint8_t> archive_scramble(std::span<const std::uint8_t> bytes, const ScrambleParams& params,
                                           ScrambleDirection direction);

struct ArchiveEntry {
  std::uint32_t offset = 0;         // start of the compressed member in the file
  std::uint32_t unpacked_size = 0;  // size after decoding; a capacity hint only
  std::uint64_t end = 0;            // the next record's offset, or the table offset for the last
};

// An opened archive: its index, and the whole file held in memory or the file
// read in place. Immutable after open; every read decodes afresh into bytes
// the caller owns, and reads may run on several threads at once.
class Archive {
 public:
  static Expected<Archive, ArchiveError> open(std::vector<std::uint8_t>&& bytes);
  // Over a file read in place: the header and table are read now, each member
  // only while it is read, so the file's bytes are never all in memory. A read
  // that fails (the file cut short since) is the member's error.
  static Expected<Archive, ArchiveError> open(std::shared_ptr<const StorageFile> file);

  // One member by name (ASCII letters folded to lower case), decoded and, for
  // an "edz" member, unscrambled without its 4-byte head.
  Expected<std::vector<std::uint8_t>, ArchiveError> read(std::string_view name) const;

  // The lower-cased names in table order, duplicates included.
  const std::vector<std::string>& names() const { return names_; }
  // The index entry for a name (folded like read), or null.
  const ArchiveEntry* find(std::string_view name) const;

 private:
  struct Header;
  static Expected<Archive, ArchiveError> with_table(const Header& header, std::span<const std::uint8_t> packed_table);

  std::vector<std::uint8_t> bytes_;            // the whole file, when not read in place
  std::shared_ptr<const StorageFile> file_;  // the file read in place, or null
  std::vector<std::string> names_;
  std::unordered_map<std::string, ArchiveEntry> index_;
};

}  // namespace velk::formats
