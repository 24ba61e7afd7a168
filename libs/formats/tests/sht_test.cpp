/*
 * Tests the sht parser on bytes written field by field, so that cuts, offsets and counts fall
 * exactly where a case needs them. The layout used is a 56-byte header, then one 8-byte entry per
 * level holding a list offset and a value, then lists of 56-byte records ended by a 4-byte -1.
 * Larger and round-trip cases go through write_sht instead.
 */
#include <bit>

#include <gtest/gtest.h>

#include "velk/formats/sht.hpp"
#include "velk/testing/sht_writer.hpp"

namespace velk::formats::sht_tests {
namespace {

using testing::Bytes;
using testing::ByteWriter;

// A header of 56 bytes with `levels` and the level table entries given.
ByteWriter header(std::uint16_t levels) {
  ByteWriter w;
  w.u16(0).u16(levels);
  // The values differ so that a test can tell which field was read: the first float is 0.5, the
  // second 1.5 and the last 12.5. After the two 16-bit fields, 13 floats bring the header to 4 +
  // 52 = 56 bytes.
  for (int i = 0; i < 13; ++i) w.f32(static_cast<float>(i) + 0.5f);
  return w;
}

Bytes cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// Writes 4 + 24 + 12 + 16 = 56 bytes. The first value also tells the parser whether the list goes
// on, so it must not be -1 for a real record.
void record(ByteWriter& w, std::int32_t first) {
  w.i32(first);
  for (int i = 0; i < 6; ++i) w.f32(1.0f);
  for (int i = 0; i < 6; ++i) w.u16(2);
  for (int i = 0; i < 4; ++i) w.i32(3);
}

TEST(ShtFile, EndsEarlyWithTheOffsetOfTheMissingField) {
  // The expected offset is the start of the field that does not fit, not the end of the file. In
  // the 30-byte record, 4 bytes of first value, 24 of floats and one 16-bit field are whole, so
  // the next field at 64 + 30 is the one reported.
  const struct {
    const char* name;
    Bytes bytes;
    std::uint64_t at;
  } cases[] = {
      {"3 bytes", {0, 0, 0}, 2},
      {"no levels, 40 bytes", cut(header(0).take(), 40), 40},
      {"level table cut before the offset", header(1).take(), 56},
      {"level table cut before the value", header(1).u32(64).take(), 60},
      {"level offset 3 bytes from the end", header(1).u32(65).i32(0).u32(0xFFFFFFFF).take(), 65},
      {"level offset past the end", header(1).u32(0xFFFFFFF0).i32(0).take(), 0xFFFFFFF0},
      {"record cut after 30 bytes", header(1).u32(64).i32(0).i32(5).zeros(26).take(), 64 + 30},
      {"no room for the next record's first value", [] {
         ByteWriter w = header(1).u32(64).i32(0);
         record(w, 5);
         w.u16(0xFFFF);
         return w.take();
       }(), 64 + 56},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_sht_file(c.bytes);
    ASSERT_FALSE(parsed.has_value()) << c.name;
    EXPECT_EQ(parsed.error(), ShtError::from(Truncated{c.at})) << c.name << ": " << parsed.error().display();
  }
}

TEST(ShtFile, HeaderOnlyAndEmptyLevels) {
  const auto header_only = parse_sht_file(header(0).take());
  ASSERT_TRUE(header_only.has_value());
  EXPECT_TRUE(header_only->levels.empty());
  EXPECT_EQ(header_only->bombs_per_life, 0.5f);
  // The header writer stores a float here, but the field is an integer, so the expectation is the
  // bit pattern of 1.5 and not a converted number.
  EXPECT_EQ(header_only->bomb_allowance, std::bit_cast<std::int32_t>(1.5f));
  EXPECT_EQ(header_only->kept_52, 12.5f);

  // The end marker needs only its 4 bytes, at the very end of the file.
  const auto empty_level = parse_sht_file(header(1).u32(64).i32(-3).i32(-1).take());
  ASSERT_TRUE(empty_level.has_value());
  ASSERT_EQ(empty_level->levels.size(), 1u);
  EXPECT_TRUE(empty_level->levels[0].records.empty());
  EXPECT_EQ(empty_level->levels[0].value, -3);
}

// The limit counts records per level. Level 0 holds one record, so the error must carry index 1,
// the level that runs over.
TEST(ShtFile, LevelRecordLimit) {
  auto file_with = [](std::size_t records) {
    ShtFile f;
    f.levels.resize(2);
    f.levels[0].records.push_back(testing::sample_shot_record(1));
    f.levels[1].records.assign(records, testing::sample_shot_record(2));
    return testing::write_sht(f);
  };
  const auto at_limit = parse_sht_file(file_with(SHT_MAX_LEVEL_RECORDS));
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_EQ(at_limit->levels[1].records.size(), SHT_MAX_LEVEL_RECORDS);

  const auto over = parse_sht_file(file_with(SHT_MAX_LEVEL_RECORDS + 1));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), ShtError::unterminated(1));
}

TEST(ShtFile, LevelsSharingOneListCannotMultiplyTheFile) {
  // One list of 4096 records, named by 17 levels: a 230 KB file that would
  // otherwise parse into over a million records.
  const std::uint16_t levels = SHT_MAX_FILE_RECORDS / SHT_MAX_LEVEL_RECORDS + 1;
  ByteWriter w = header(levels);
  // The shared list starts right behind the table: 56 + 8 * 17 = 192.
  const auto list_at = static_cast<std::uint32_t>(SHT_HEADER_SIZE + SHT_LEVEL_ENTRY_SIZE * levels);
  for (std::uint16_t l = 0; l < levels; ++l) w.u32(list_at).i32(l);
  for (std::size_t i = 0; i < SHT_MAX_LEVEL_RECORDS; ++i) record(w, 1);
  w.i32(-1);
  const auto parsed = parse_sht_file(w.data());
  ASSERT_FALSE(parsed.has_value());
  // The last level, index 16, is the one refused. The 16 before it take 16 * 4096 = 65536 records,
  // which the second half of this test shows to be allowed.
  EXPECT_EQ(parsed.error(), ShtError::unterminated(levels - 1));

  // One level fewer stays within the cap and shares nothing but the bytes.
  ByteWriter ok = header(levels - 1);
  const auto ok_list = static_cast<std::uint32_t>(SHT_HEADER_SIZE + SHT_LEVEL_ENTRY_SIZE * (levels - 1));
  for (std::uint16_t l = 0; l + 1 < levels; ++l) ok.u32(ok_list).i32(l);
  for (std::size_t i = 0; i < SHT_MAX_LEVEL_RECORDS; ++i) record(ok, 1);
  ok.i32(-1);
  const auto shared = parse_sht_file(ok.data());
  ASSERT_TRUE(shared.has_value());
  EXPECT_EQ(shared->levels.back().records.size(), SHT_MAX_LEVEL_RECORDS);
}

TEST(ShtFile, WriterRoundTrips) {
  const ShtFile sample = testing::sample_sht();
  const auto parsed = parse_sht_file(testing::write_sht(sample));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
  EXPECT_EQ(*parsed, sample);
}

}  // namespace
}  // namespace velk::formats::sht_tests
