// The SHT shot-type reader.
#include "velk/formats/sht.hpp"

#include <optional>

#include "velk/base/byte_reader.hpp"

namespace velk::formats {
namespace {

using base::ByteReader;

// Reads one field into `out`; a read past the end leaves the error behind.
template <class T, class Read>
bool take(ByteReader& r, T& out, Read read, std::optional<Truncated>& error) {
  auto v = (r.*read)();
  if (!v) {
    error = v.error();
    return false;
  }
  out = *v;
  return true;
}

Expected<void, Truncated> read_header(ByteReader& r, ShtFile& f) {
  std::optional<Truncated> e;
  if (auto s = r.seek(4); !s) return fail(s.error());
  const bool ok = take(r, f.bombs_per_life, &ByteReader::f32, e) && take(r, f.bomb_allowance, &ByteReader::i32, e) &&
                  take(r, f.hit_size, &ByteReader::f32, e) && take(r, f.graze_size, &ByteReader::f32, e) &&
                  take(r, f.item_speed, &ByteReader::f32, e) && take(r, f.item_size, &ByteReader::f32, e) &&
                  take(r, f.collection_line, &ByteReader::f32, e) && take(r, f.kept_32, &ByteReader::i32, e) &&
                  take(r, f.speed, &ByteReader::f32, e) && take(r, f.focus_speed, &ByteReader::f32, e) &&
                  take(r, f.diagonal_speed, &ByteReader::f32, e) &&
                  take(r, f.focus_diagonal_speed, &ByteReader::f32, e) && take(r, f.kept_52, &ByteReader::f32, e);
  if (!ok) return fail(*e);
  return {};
}

// The record at the reader's position, whose first i32 is already known not
// to be -1.
Expected<ShotRecord, Truncated> read_record(ByteReader& r) {
  ShotRecord s;
  std::optional<Truncated> e;
  // The first value is two 16-bit halves to its users; only the first half
  // has to be present for the record to count (the caller has checked 4 bytes).
  const bool ok =
      take(r, s.first, &ByteReader::i32, e) && take(r, s.offset[0], &ByteReader::f32, e) &&
      take(r, s.offset[1], &ByteReader::f32, e) && take(r, s.size[0], &ByteReader::f32, e) &&
      take(r, s.size[1], &ByteReader::f32, e) && take(r, s.angle, &ByteReader::f32, e) &&
      take(r, s.speed, &ByteReader::f32, e) && take(r, s.damage, &ByteReader::u16, e) &&
      take(r, s.star_flag, &ByteReader::u16, e) && take(r, s.origin, &ByteReader::u16, e) &&
      take(r, s.shot_kind, &ByteReader::u16, e) && take(r, s.anim, &ByteReader::u16, e) &&
      take(r, s.sound, &ByteReader::u16, e) && take(r, s.spawn_mode, &ByteReader::i32, e) &&
      take(r, s.move_type, &ByteReader::i32, e) && take(r, s.kept, &ByteReader::i32, e) &&
      take(r, s.hit_mode, &ByteReader::i32, e);
  if (!ok) return fail(*e);
  return s;
}

}  // namespace

Expected<ShtFile, ShtError> parse_sht_file(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return fail(ShtError::from(Truncated{2}));
  ByteReader r(bytes);
  const std::uint16_t level_count = base::load_u16(bytes.data() + 2);
  ShtFile file;
  std::size_t total_records = 0;

  for (std::uint16_t l = 0; l < level_count; ++l) {
    const std::uint64_t entry_at = SHT_HEADER_SIZE + SHT_LEVEL_ENTRY_SIZE * std::uint64_t{l};
    if (auto s = r.seek(entry_at); !s) return fail(ShtError::from(s.error()));
    auto offset = r.u32();
    if (!offset) return fail(ShtError::from(offset.error()));
    auto value = r.i32();
    if (!value) return fail(ShtError::from(value.error()));

    ShtLevel level;
    level.value = *value;
    std::uint64_t at = *offset;
    if (at > bytes.size() || bytes.size() - at < 4) return fail(ShtError::from(Truncated{at}));
    for (;;) {
      if (static_cast<std::int32_t>(base::load_u32(bytes.data() + at)) == -1) break;
      (void)r.seek(at);  // cannot fail: at least 4 bytes remain at `at`
      auto record = read_record(r);
      if (!record) return fail(ShtError::from(record.error()));
      level.records.push_back(*record);
      ++total_records;
      at += SHT_RECORD_SIZE;
      if (at > bytes.size() || bytes.size() - at < 4) return fail(ShtError::from(Truncated{at}));
      if (level.records.size() > SHT_MAX_LEVEL_RECORDS || total_records > SHT_MAX_FILE_RECORDS) {
        return fail(ShtError::unterminated(l));
      }
    }
    file.levels.push_back(std::move(level));
  }

  // With levels, the table already reaches past the header; with none, a
  // short file fails at the first header field it lacks.
  if (auto h = read_header(r, file); !h) return fail(ShtError::from(h.error()));
  return file;
}

}  // namespace velk::formats
