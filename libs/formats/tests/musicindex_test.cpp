/*
 * Checks the reader of the music index, a run of 52-byte records that ends at a name starting with
 * NUL or where no whole record is left. Records are built byte by byte with a helper, joined, and
 * compared with the decoded entries. One test drives the reader by hand to see that its end is
 * final, and another reads back what the test writer produces.
 */
#include <gtest/gtest.h>

#include "velk/formats/musicindex.hpp"
#include "velk/testing/music_writer.hpp"

namespace velk::formats::musicindex_tests {
namespace {

using testing::Bytes;
using testing::ByteWriter;

// One 52-byte record with the given name bytes and byte counts; the unused
// fields hold `noise`.
Bytes rec(std::string_view name, std::uint32_t offset, std::uint32_t loop_bytes, std::uint32_t length_bytes,
          std::uint8_t noise = 0) {
  ByteWriter w;
  // The name must not exceed 16 bytes: the padding count is unsigned and would wrap to a huge
  // number.
  w.str(name).zeros(16 - name.size()).u32(offset);
  for (int i = 0; i < 4; ++i) w.u8(noise);
  // The reader reports both counts divided by four, so 8 and 400 here come back as 2 and 100.
  w.u32(loop_bytes).u32(length_bytes);
  for (int i = 0; i < 20; ++i) w.u8(noise);
  return w.take();
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(BgmIndex, RecordsUntilTheFirstNulOrTheLastWholeRecord) {
  using namespace std::string_literals;
  const Bytes a = rec("a.wav", 16, 8, 400);
  // Counts that are not multiples of four show the division rounding down: 6 becomes 1 and 3
  // becomes 0.
  const Bytes b = rec("b.wav", 416, 6, 3, 0xAB);
  const struct {
    const char* name;
    Bytes bytes;
    std::vector<BgmIndexEntry> entries;
  } cases[] = {
      {"empty", {}, {}},
      {"51 bytes", Bytes(a.begin(), a.end() - 1), {}},
      {"second record starts with NUL, third not read", cat({a, rec("", 0, 0, 0), b}), {{"a.wav", 16, 2, 100}}},
      {"110 bytes: the last 6 ignored", cat({a, b, Bytes(6, 'x')}), {{"a.wav", 16, 2, 100}, {"b.wav", 416, 1, 0}}},
      {"a name filling all 16 bytes", rec("0123456789abcdef", 0, 0, 0), {{"0123456789abcdef", 0, 0, 0}}},
      {"11 characters and 5 NULs", rec("stage01.wav", 0, 0, 0), {{"stage01.wav", 0, 0, 0}}},
      {"a NUL inside the name stays", rec("ab\0cd"s, 0, 0, 0), {{"ab\0cd"s, 0, 0, 0}}},
      {"Shift-JIS name bytes become replacement characters", rec("\x8b\xc8.wav", 0, 0, 0),
       {{"\xef\xbf\xbd\xef\xbf\xbd.wav", 0, 0, 0}}},
      {"unused bytes have no effect", rec("b.wav", 416, 6, 3, 0xFF), {{"b.wav", 416, 1, 0}}},
      {"32-bit values", rec("x", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), {{"x", 0xFFFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_bgm_index(c.bytes), c.entries) << c.name;
}

TEST(BgmIndex, IterationStaysEnded) {
  const Bytes bytes = cat({rec("a.wav", 0, 0, 0), rec("", 0, 0, 0), rec("b.wav", 0, 0, 0)});
  BgmIndexReader reader(bytes);
  EXPECT_TRUE(reader.next().has_value());
  EXPECT_FALSE(reader.next().has_value());
  // The second call stopped at the NUL record. A third must stay ended and not step over it to
  // b.wav.
  EXPECT_FALSE(reader.next().has_value());
}

TEST(BgmIndex, WriterRoundTrips) {
  const auto sample = testing::sample_bgm_index();
  EXPECT_EQ(read_bgm_index(testing::write_bgm_index(sample)), sample);
  EXPECT_EQ(read_bgm_index(testing::write_bgm_index(sample, false)), sample);
}

}  // namespace
}  // namespace velk::formats::musicindex_tests
