// Opening and reading the DRVA archive, and the block scramble it shares with
// the score file.
#include "velk/formats/archive.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "velk/base/panic.hpp"
#include "velk/base/text.hpp"
#include "velk/formats/lzss.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::formats {
namespace {

constexpr std::uint8_t DRVA_MAGIC[4] = {'D', 'R', 'V', 'A'};
constexpr std::size_t HEADER_SIZE = 16;
// A record is a name, its 0 byte and three u32 fields.
constexpr std::size_t RECORD_FIXED = 13;
// The smallest record the walk accepts: an empty name and the two fields read
// (the unused field may be missing on the last one).
constexpr std::size_t RECORD_MIN = 9;
// Up-front reservation for the name list, whatever count the header claims.
constexpr std::size_t MAX_RESERVED_ENTRIES = 65536;

const ScrambleParams* member_scramble(std::uint8_t letter) {
  for (const auto& m : port_choices::DRVA_MEMBER_SCRAMBLES) {
    if (static_cast<std::uint8_t>(m.letter) == letter) return &m.params;
  }
  return nullptr;
}

}  // namespace

// Both directions step the key identically, because it depends only on the start key, the step and
// the number of bytes done, and it carries over from block to block. Scrambling and then
// unscrambling with the same params therefore restores the input. The result has the input's
// length, and bytes outside the processed range are copied as they are.
std::vector<std::uint8_t> archive_scramble(std::span<const std::uint8_t> bytes, const ScrambleParams& params,
                                           ScrambleDirection direction) {
  if (params.block_size == 0) base::panic("archive_scramble: block size 0");
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  const std::size_t n = bytes.size();
  const std::size_t b = params.block_size;
  const std::size_t short_block = n % b;
  // The tail left as it is holds a last short block under a quarter of the block size, plus one
  // byte for an odd length. With blocks of 64, 130 bytes leave 2, and 101 bytes leave 1, since 37
  // is not under 16.
  const std::size_t tail = (short_block < b / 4 ? short_block : 0) + n % 2;
  // With tail >= n the subtraction below would give zero or wrap: 3 bytes with blocks of 64 have a
  // tail of 3 + 1 = 4.
  if (params.limit <= 0 || tail >= n) return out;

  const std::size_t processed = n - tail;
  std::uint8_t key = params.key;
  std::int64_t limit = params.limit;
  // The limit is spent in whole blocks, so the block that crosses it is still processed in full:
  // limit 100 with blocks of 64 covers two blocks, 128 bytes, if the input has them.
  for (std::size_t h = 0; limit > 0 && h < processed; limit -= static_cast<std::int64_t>(b)) {
    const std::size_t s = std::min(b, processed - h);
    const std::size_t first_half = (s + 1) / 2;
    // The j-th byte of the block in stream order sits at block position
    // s - 1 - 2j for the first half and s - 2 - 2(j - first_half) after.
    for (std::size_t j = 0; j < s; ++j) {
      // For s = 5 the positions run 4, 2, 0, 3, 1, and for s = 4 they run 3, 1, 2, 0. Each
      // position is hit once, so the block is filled without gaps.
      const std::size_t at = j < first_half ? h + s - 1 - 2 * j : h + s - 2 - 2 * (j - first_half);
      if (direction == ScrambleDirection::Unscramble) {
        out[at] = static_cast<std::uint8_t>(bytes[h + j] ^ key);
      } else {
        out[h + j] = static_cast<std::uint8_t>(bytes[at] ^ key);
      }
      key = static_cast<std::uint8_t>(key + params.step);
    }
    h += s;
  }
  return out;
}

struct Archive::Header {
  std::int32_t count = 0;
  std::uint32_t table_off = 0;
  std::uint32_t table_size = 0;

  // The file's first 16 bytes (or fewer), checked against its size.
  static Expected<Header, ArchiveError> read(std::span<const std::uint8_t> head, std::uint64_t file_size) {
    if (file_size < HEADER_SIZE || head.size() < HEADER_SIZE || std::memcmp(head.data(), DRVA_MAGIC, 4) != 0) {
      return fail(ArchiveError::not_drva());
    }
    const auto fields =
        archive_scramble(head.subspan(4, 12), port_choices::DRVA_HEADER_SCRAMBLE, ScrambleDirection::Unscramble);
    Header h;
    // The difference is taken as unsigned and then read as signed, so a stored value one below the
    // offset becomes -1 and is refused.
    h.count = static_cast<std::int32_t>(base::load_u32(fields.data()) - port_choices::DRVA_COUNT_OFFSET);
    h.table_off = base::load_u32(fields.data() + 4) - port_choices::DRVA_TABLE_OFFSET_OFFSET;
    h.table_size = base::load_u32(fields.data() + 8) - port_choices::DRVA_TABLE_SIZE_OFFSET;
    if (h.count <= 0 || h.table_off >= file_size) return fail(ArchiveError::bad_header(h.count, h.table_off));
    return h;
  }
};

Expected<Archive, ArchiveError> Archive::open(std::vector<std::uint8_t>&& file) {
  // Taking the bytes here means a failed open drops them.
  std::vector<std::uint8_t> bytes = std::move(file);
  auto header = Header::read(bytes, bytes.size());
  if (!header) return fail(std::move(header.error()));
  // Header::read has made sure that table_off lies inside the file, so the subspan is valid. The
  // bytes move into the archive only afterwards, since the span points into them.
  auto archive = with_table(*header, std::span(bytes).subspan(header->table_off));
  if (archive) archive->bytes_ = std::move(bytes);
  return archive;
}

Expected<Archive, ArchiveError> Archive::open(std::shared_ptr<const StorageFile> file) {
  std::array<std::uint8_t, HEADER_SIZE> head{};
  const std::uint64_t size = file->size();
  if (size < HEADER_SIZE) return fail(ArchiveError::not_drva());
  if (auto r = file->read_at(0, head); !r) return fail(ArchiveError::read_failed(r.error().chain()));
  auto header = Header::read(head, size);
  if (!header) return fail(std::move(header.error()));
  // The table runs to the end of the file, which holds it: never more than
  // the file's own size is allocated.
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(size - header->table_off));
  if (auto r = file->read_at(header->table_off, packed); !r) {
    return fail(ArchiveError::read_failed(r.error().chain()));
  }
  auto archive = with_table(*header, packed);
  // A set file_ is what makes read take members from storage rather than from bytes_.
  if (archive) archive->file_ = std::move(file);
  return archive;
}

Expected<Archive, ArchiveError> Archive::with_table(const Header& h, std::span<const std::uint8_t> packed) {
  const auto packed_table = archive_scramble(packed, port_choices::DRVA_TABLE_SCRAMBLE, ScrambleDirection::Unscramble);
  const auto table = lzss_decode(packed_table, h.table_size);

  Archive archive;
  struct Record {
    std::uint32_t offset;
    std::uint32_t unpacked_size;
  };
  std::vector<Record> records;
  const std::size_t reserve =
      std::min({static_cast<std::size_t>(h.count), table.size() / RECORD_MIN + 1, MAX_RESERVED_ENTRIES});
  records.reserve(reserve);
  archive.names_.reserve(reserve);

  std::size_t pos = 0;
  for (std::int32_t k = 0; k < h.count; ++k) {
    if (pos >= table.size()) return fail(ArchiveError::bad_table());
    const auto* name_end = static_cast<const std::uint8_t*>(std::memchr(table.data() + pos, 0, table.size() - pos));
    if (name_end == nullptr) return fail(ArchiveError::bad_table());
    const auto zero = static_cast<std::size_t>(name_end - table.data());
    if (table.size() - zero - 1 < 4) return fail(ArchiveError::from(Truncated{zero + 1}));
    if (table.size() - zero - 1 < 8) return fail(ArchiveError::from(Truncated{zero + 5}));
    archive.names_.push_back(base::ascii_lower(base::utf8_lossy(std::span(table).subspan(pos, zero - pos))));
    records.push_back({base::load_u32(table.data() + zero + 1), base::load_u32(table.data() + zero + 5)});
    // The third u32 is skipped unread, so pos may pass the end after the last record; the size
    // test at the top of the loop matters only if another record is still due.
    pos = zero + RECORD_FIXED;
  }

  archive.index_.reserve(records.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    // No packed size is stored: a member ends where the next record starts, and the last one ends
    // at the table. Offsets need not ascend, which is why read checks end against offset. A
    // repeated name keeps the later record's entry, while names_ lists both.
    const std::uint64_t end = k + 1 < records.size() ? records[k + 1].offset : h.table_off;
    archive.index_.insert_or_assign(archive.names_[k], ArchiveEntry{records[k].offset, records[k].unpacked_size, end});
  }
  return archive;
}

const ArchiveEntry* Archive::find(std::string_view name) const {
  const auto it = index_.find(base::ascii_lower(name));
  return it == index_.end() ? nullptr : &it->second;
}

// Member bounds are tested here rather than on opening, so a bad record fails only when its own
// member is read.
Expected<std::vector<std::uint8_t>, ArchiveError> Archive::read(std::string_view name) const {
  const ArchiveEntry* entry = find(name);
  if (entry == nullptr) return fail(ArchiveError::not_found(std::string(name)));
  const std::uint64_t file_size = file_ ? file_->size() : bytes_.size();
  if (entry->end < entry->offset || entry->end > file_size) return fail(ArchiveError::bad_table());

  std::vector<std::uint8_t> packed;
  std::span<const std::uint8_t> member;
  if (file_) {
    // At most the file's size as it was opened.
    packed.resize(static_cast<std::size_t>(entry->end - entry->offset));
    if (auto r = file_->read_at(entry->offset, packed); !r) return fail(ArchiveError::read_failed(r.error().chain()));
    member = packed;
  } else {
    member = std::span(bytes_).subspan(entry->offset, entry->end - entry->offset);
  }
  auto decoded = lzss_decode(member, entry->unpacked_size);
  if (decoded.size() >= 4 && decoded[0] == 'e' && decoded[1] == 'd' && decoded[2] == 'z') {
    // The four tag bytes are dropped and the rest is unscrambled; with an unknown letter the data
    // is returned with its tag still in place.
    if (const ScrambleParams* params = member_scramble(decoded[3])) {
      return archive_scramble(std::span(decoded).subspan(4), *params, ScrambleDirection::Unscramble);
    }
  }
  return decoded;
}

}  // namespace velk::formats
