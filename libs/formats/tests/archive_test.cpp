/*
 * Checks the DRVA archive reader and the byte scrambling it relies on. The scramble tests compare
 * fixed outputs and then run both directions against each other. The archive tests build files
 * with write_archive, using ArchiveKnobs to bend the table, the count or the member offsets, and
 * then open and read them. Several run twice, over bytes in memory and over a file read in place,
 * because both ways must give the same results and errors. Errors in the header or table stop the
 * open, while a bad member range fails just the read of that member.
 */
#include "velk/formats/archive.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "velk/base/text.hpp"
#include "velk/formats/lzss.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/memory_storage.hpp"

namespace velk::formats {
namespace {

using testing::ArchiveKnobs;
using testing::ArchiveMember;
using testing::Bytes;
using testing::ByteWriter;
using testing::bytes_of;
using testing::hex;

// Byte i holds i modulo 256, so with a key of 0 the scrambled output shows directly where each
// byte came from.
Bytes iota_bytes(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i);
  return out;
}

TEST(ArchiveScramble, Goldens) {
  struct Case {
    const char* rule;
    std::size_t n;
    // In order: block size, limit on the bytes processed, starting key, and the step added to the
    // key after each byte.
    ScrambleParams params;
    const char* out;
  };
  // The first case in full: 00 01 02 03 are XORed with a0 b1 c2 d3 to a0 b0 c0 d0 and go to
  // positions 3, 1, 2, 0, which reads d0 b0 c0 a0. The key carries on with e4 f5 06 17, wrapping
  // at 256, and the second block becomes 10 f0 00 e0.
  const Case cases[] = {
      // Block bytes in order go to the odd positions from the block's end
      // downwards, then to the even ones; the key runs on across blocks.
      {"two blocks of 4", 8, {4, 8, 0xA0, 0x11}, "d0 b0 c0 a0 10 f0 00 e0"},
      {"the limit rounds up to whole blocks", 8, {4, 1, 0xA0, 0x11}, "d0 b0 c0 a0 04 05 06 07"},
      {"a limit of 0 processes nothing", 8, {4, 0, 0xA0, 0x11}, "00 01 02 03 04 05 06 07"},
      {"a negative limit processes nothing", 8, {4, -8, 0xA0, 0x11}, "00 01 02 03 04 05 06 07"},
      {"one byte is the odd tail", 1, {8, 16, 0x55, 0x01}, "00"},
      // 17 bytes, block 8: the 1-byte last block (under a quarter block) and
      // the odd byte stay; 15 bytes go as blocks of 8 and 7.
      {"17 bytes with block 8", 17, {8, 16, 0, 0}, "07 03 06 02 05 01 04 00 0b 0e 0a 0d 09 0c 08 0f 10"},
      // A last block of a quarter block or more is processed.
      {"10 bytes with block 8", 10, {8, 16, 0, 0}, "07 03 06 02 05 01 04 00 09 08"},
  };
  for (const auto& c : cases) {
    const Bytes in = iota_bytes(c.n);
    const Bytes out = archive_scramble(in, c.params, ScrambleDirection::Unscramble);
    EXPECT_EQ(hex(out), c.out) << c.rule;
    // Going back must also restore the bytes that were left alone, so both directions have to
    // agree on the limit and the tail.
    EXPECT_EQ(archive_scramble(out, c.params, ScrambleDirection::Scramble), in) << c.rule;
  }
}

TEST(ArchiveScramble, ScrambleInvertsUnscramble) {
  // Besides the port's own settings, an odd block size, a block of one byte and a key step of
  // 0xFF, which counts down by one modulo 256, are tried.
  const ScrambleParams sets[] = {
      port_choices::DRVA_HEADER_SCRAMBLE, port_choices::DRVA_TABLE_SCRAMBLE, {3, 100, 0x12, 0x34}, {1, 5, 0xFF, 0xFF}};
  for (const auto& params : sets) {
    // The lengths include the empty input, sizes on both sides of 128, and 5000, which runs well
    // past the limits 100 and 5 of the last two sets.
    for (std::size_t n : {0, 1, 2, 5, 12, 13, 127, 128, 129, 5000}) {
      const Bytes in = iota_bytes(n);
      const Bytes scrambled = archive_scramble(in, params, ScrambleDirection::Scramble);
      EXPECT_EQ(archive_scramble(scrambled, params, ScrambleDirection::Unscramble), in) << params.block_size << " " << n;
    }
  }
}

// A full record is the name, its 0 byte and 12 more bytes: offset, size and an unused field, 4
// bytes each. Fewer trailing bytes cut the record inside one of these fields.
Bytes table_records(std::vector<std::pair<std::string, std::size_t>> names_and_trailing) {
  ByteWriter w;
  for (const auto& [name, trailing] : names_and_trailing) {
    w.cstr(name);
    w.zeros(trailing);
  }
  return w.take();
}

// The count goes into the header as given and need not match the records in the table.
Bytes with_table(Bytes raw_table, std::int32_t count) {
  ArchiveKnobs knobs;
  knobs.raw_table = std::move(raw_table);
  knobs.count = count;
  return testing::write_archive({}, knobs);
}

// The archive over the whole file in memory, or over the same file read in place.
Expected<Archive, ArchiveError> open_archive(Bytes file, bool in_place) {
  if (in_place) return Archive::open(std::make_shared<const testing::MemoryFile>(std::move(file)));
  return Archive::open(std::move(file));
}

TEST(Archive, OpenErrors) {
  Bytes wrong_magic = testing::archive_head(1, 16, 0);
  wrong_magic[3] = 'B';
  // The extra byte puts the table offset 16 inside the file, so the magic is the only thing wrong.
  wrong_magic.push_back(0);
  Bytes short_file = testing::archive_head(1, 14, 0);
  // Leaves 15 bytes, one less than the header needs.
  short_file.pop_back();
  // Makes a file whose table offset equals its length, leaving no room for a table.
  const auto file_len_head = [](std::int32_t count, std::size_t total) {
    Bytes f = testing::archive_head(count, static_cast<std::uint32_t>(total), 0);
    f.resize(total, 0);
    return f;
  };

  struct Case {
    const char* rule;
    Bytes file;
    ArchiveError error;
    const char* text;
  };
  // Truncated positions count from the start of the table. In the last case the record of "a"
  // takes 1 + 1 + 12 = 14 bytes and "bc" with its 0 byte reaches 17; the offset field fills 17 to
  // 20, and the size field at 21 has just 2 of its 4 bytes.
  const Case cases[] = {
      {"15 bytes", short_file, ArchiveError::not_drva(), "not a DRVA archive"},
      {"another magic", wrong_magic, ArchiveError::not_drva(), "not a DRVA archive"},
      {"count 0", testing::archive_head(0, 16, 0), ArchiveError::bad_header(0, 16),
       "bad DRVA header (count 0, table offset 0x10)"},
      {"negative count", with_table(table_records({{"a", 12}}), -5), ArchiveError::bad_header(-5, 16),
       "bad DRVA header (count -5, table offset 0x10)"},
      {"table offset at the end of the file", file_len_head(1, 40), ArchiveError::bad_header(1, 40),
       "bad DRVA header (count 1, table offset 0x28)"},
      {"fewer records than the count", with_table(table_records({{"a", 12}, {"b", 12}}), 3), ArchiveError::bad_table(),
       "bad table"},
      {"a name without its 0 byte", with_table(bytes_of("name"), 1), ArchiveError::bad_table(), "bad table"},
      {"offset field cut short", with_table(table_records({{"ab", 2}}), 1), ArchiveError::from(Truncated{3}),
       "archive table: read past end at 0x3"},
      {"size field cut short", with_table(table_records({{"a", 12}, {"bc", 6}}), 2), ArchiveError::from(Truncated{21}),
       "archive table: read past end at 0x15"},
  };
  for (const bool in_place : {false, true}) {
    for (const auto& c : cases) {
      const auto opened = open_archive(c.file, in_place);
      ASSERT_FALSE(opened.has_value()) << c.rule << (in_place ? " (in place)" : "");
      EXPECT_EQ(opened.error(), c.error) << c.rule << ": " << opened.error().diagnostic();
      EXPECT_EQ(opened.error().display(), c.text) << c.rule;
    }
  }
}

TEST(Archive, LastRecordMayLackItsUnusedField) {
  // The 8 bytes after "b" hold its offset and size; the 4 bytes of the unused field are absent at
  // the end of the table.
  const auto opened = Archive::open(with_table(table_records({{"a", 12}, {"b", 8}}), 2));
  ASSERT_TRUE(opened.has_value()) << opened.error().display();
  EXPECT_EQ(opened->names(), (std::vector<std::string>{"a", "b"}));
}

TEST(Archive, ReadsSampleMembersBack) {
  const auto members = testing::sample_archive_members();
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "read in place" : "whole file");
    auto opened = open_archive(testing::sample_archive(), in_place);
    ASSERT_TRUE(opened.has_value()) << opened.error().display();
    std::vector<std::string> lowered;
    for (const auto& m : members) {
      lowered.push_back(base::ascii_lower(m.name));
      const auto got = opened->read(m.name);
      ASSERT_TRUE(got.has_value()) << m.name << ": " << got.error().display();
      EXPECT_EQ(*got, m.data) << m.name;
    }
    // Names come back in table order and in lower case, while the reads above used the members'
    // own spelling.
    EXPECT_EQ(opened->names(), lowered);
  }
}

// A file cut short after it was opened fails the reads of the members it no
// longer holds, with the storage's reason; the members before the cut still
// read, and nothing reads outside what the file gives.
TEST(Archive, AFileCutShortAfterOpeningFailsOnlyTheReadsPastTheCut) {
  const std::vector<ArchiveMember> members = {
      {"first", bytes_of("the first member"), 0},
      {"second", Bytes(4000, 7), 0},
      {"third", bytes_of("the last member"), 0},
  };
  const Bytes file = testing::write_archive(members);
  // The test keeps its own handle to the file, so it can shorten it while the archive still holds
  // it.
  auto in_place = std::make_shared<testing::MemoryFile>(file);
  auto opened = Archive::open(std::shared_ptr<const StorageFile>(in_place));
  ASSERT_TRUE(opened.has_value()) << opened.error().display();
  const ArchiveEntry* second = opened->find("second");
  ASSERT_NE(second, nullptr);
  // The cut falls 10 bytes into the stored form of "second", so that member loses its tail and
  // "third" is gone entirely.
  in_place->cut(static_cast<std::size_t>(second->offset) + 10);
  EXPECT_EQ(opened->read("first").value(), bytes_of("the first member"));
  for (const char* name : {"second", "third"}) {
    const auto got = opened->read(name);
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error(), ArchiveError::read_failed("cut short")) << name;
    EXPECT_EQ(got.error().display(), "archive read failed: cut short");
  }
  // Cut inside the table before the open: the open fails the same way.
  auto early = std::make_shared<testing::MemoryFile>(file);
  // The table is at the end of the file, so dropping one byte already damages it.
  early->cut(file.size() - 1);
  const auto refused = Archive::open(std::shared_ptr<const StorageFile>(early));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ArchiveError::read_failed("cut short"));
}

TEST(Archive, EdzMembersOfEveryLetterComeBackUnscrambled) {
  Bytes data(3000);
  // The i / 7 term breaks the 256-byte cycle of i * 31: byte 0 is 0, but byte 256 is 36.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
  std::vector<ArchiveMember> members;
  // One member per known letter, all with the same data, so a failure points to that letter's
  // settings.
  for (const auto& m : port_choices::DRVA_MEMBER_SCRAMBLES) members.push_back({std::string("m") + m.letter, data, m.letter});
  auto opened = Archive::open(testing::write_archive(members));
  ASSERT_TRUE(opened.has_value());
  for (const auto& m : members) {
    // The stored bytes really are scrambled, so a reader that skipped the
    // step would fail here.
    const Bytes payload = testing::archive_member_payload(m);
    // The 4 extra bytes are the marker "edz" and the letter, which the reader must strip again.
    ASSERT_EQ(payload.size(), data.size() + 4);
    EXPECT_NE(Bytes(payload.begin() + 4, payload.end()), data) << m.name;
    const auto got = opened->read(m.name);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, data) << m.name;
  }
}

TEST(Archive, MembersWithoutAKnownLetterComeBackWhole) {
  // "edzB" has a letter without scramble settings, and "edz" ends before any letter. In both the
  // marker is ordinary data and must not be removed.
  const std::vector<ArchiveMember> members = {
      {"other-letter", bytes_of("edzBpayload"), 0},
      {"marker-only", bytes_of("edz"), 0},
      {"empty", {}, 0},
  };
  auto opened = Archive::open(testing::write_archive(members));
  ASSERT_TRUE(opened.has_value());
  for (const auto& m : members) EXPECT_EQ(opened->read(m.name).value(), m.data) << m.name;
}

TEST(Archive, NamesFoldAsciiCaseAndTheLaterDuplicateWins) {
  const std::vector<ArchiveMember> members = {
      {"Stage1.ECL", bytes_of("first"), 0},
      {"\xc3\x84" "Bc\xff", bytes_of("umlaut"), 0},
      {"stage1.ecl", bytes_of("second"), 0},
  };
  auto opened = Archive::open(testing::write_archive(members));
  ASSERT_TRUE(opened.has_value());
  // Only ASCII letters fold; an invalid byte becomes U+FFFD.
  EXPECT_EQ(opened->names(), (std::vector<std::string>{"stage1.ecl", "\xc3\x84" "bc\xef\xbf\xbd", "stage1.ecl"}));
  // Both duplicates stay in the name list, but a lookup in any spelling reaches the later one.
  for (const char* name : {"stage1.ecl", "STAGE1.ECL", "sTaGe1.eCl"}) EXPECT_EQ(opened->read(name).value(), bytes_of("second")) << name;
  // The lookup uses the mended name with U+FFFD, as the list gives it. The umlaut is written
  // exactly as stored, since it would not fold.
  EXPECT_EQ(opened->read("\xc3\x84" "BC\xef\xbf\xbd").value(), bytes_of("umlaut"));

  const auto missing = opened->read("Missing.DAT");
  ASSERT_FALSE(missing.has_value());
  // The error repeats the name as the caller spelled it, not the lowered form.
  EXPECT_EQ(missing.error(), ArchiveError::not_found("Missing.DAT"));
  EXPECT_EQ(missing.error().display(), "Missing.DAT not in archive");
}

TEST(Archive, BrokenMemberRangeFailsOnlyThatRead) {
  const std::vector<ArchiveMember> members = {
      {"good", bytes_of("fine"), 0},
      {"past-end", bytes_of("x"), 0},
      {"backwards", bytes_of("y"), 0},
  };
  ArchiveKnobs knobs;
  // "past-end" ends at the offset of "backwards", beyond the file; "backwards"
  // ends at the table offset, before its own start.
  knobs.member_offsets = std::vector<std::uint32_t>{16, 20, 0x7fff'0000};
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "read in place" : "whole file");
    auto opened = open_archive(testing::write_archive(members, knobs), in_place);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->read("past-end").error(), ArchiveError::bad_table());
    EXPECT_EQ(opened->read("backwards").error(), ArchiveError::bad_table());
    // Opening does not reject the bad offset, and the entry can still be looked up.
    EXPECT_EQ(opened->find("backwards")->offset, 0x7fff'0000u);
    // "good" ends where "past-end" begins, at 20: only its first 4 stored bytes.
    const Bytes stored = lzss_encode(bytes_of("fine"));
    // The range 16 to 20 is valid though shorter than what was written, so the read succeeds and
    // must equal decoding those 4 bytes to the declared size of 4.
    EXPECT_EQ(opened->read("good").value(), lzss_decode(std::span(stored).first(4), 4));
  }
}

}  // namespace
}  // namespace velk::formats
