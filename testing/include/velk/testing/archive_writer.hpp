// Writes DRVA archives for tests, fuzz seeds and the synthetic game folder,
// with the library's own LZSS encoder and scramble, plus knobs for
// hand-assembling damaged archives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velk/testing/bytes.hpp"

namespace velk::testing {

struct ArchiveMember {
  std::string name;
  Bytes data;
  // An "edz" type letter ('*', '-', 'A', 'E', 'J', 'M', 'T', 'W'): the member
  // is stored with the head "edz" + letter and its bytes scrambled with that
  // letter's set. 0 stores it plain.
  char type = 0;
};

// Overrides for writing malformed archives. Unset fields take the values the
// members give.
struct ArchiveKnobs {
  std::optional<std::int32_t> count;               // header entry count
  std::optional<std::uint32_t> table_offset;       // header table offset
  std::optional<std::uint32_t> table_size;         // header unpacked table size
  std::optional<Bytes> raw_table;                  // decoded table bytes in place of the records
  std::optional<std::vector<std::uint32_t>> member_offsets;  // record offsets, one per member
};

// A member's bytes as stored before compression: the "edz" head and the
// scrambled contents when `type` is set, else the data itself.
Bytes archive_member_payload(const ArchiveMember& member);

// The table bytes (before compression and scrambling) for members stored
// back to back from offset 16 in the given order.
Bytes archive_table(std::span<const ArchiveMember> members);

// A whole archive file: magic, scrambled header, members LZSS-compressed in
// table order, then the table compressed and scrambled.
Bytes write_archive(std::span<const ArchiveMember> members, const ArchiveKnobs& knobs = {});

// Just the 16-byte head of a file: magic and the header fields scrambled.
Bytes archive_head(std::int32_t count, std::uint32_t table_offset, std::uint32_t table_size);

// A small representative archive: plain members, "edz" members of several
// letters, upper-case letters in a name and a member of a few bytes.
std::vector<ArchiveMember> sample_archive_members();
Bytes sample_archive();

}  // namespace velk::testing
