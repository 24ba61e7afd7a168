/*
 * Pins the exact texts of the format library's error types. Errors are built through their named
 * factory functions, or through from(), which wraps a lower-level error, and are then read back in
 * three ways: display() for people, diagnostic() for the variant with its field values, and
 * cause() for a nested Truncated. Tables of shown and expected strings hold most of the wording,
 * so a changed message needs its row changed too. The last test also checks what remains of an
 * error once box() has turned it into a velk::Error.
 */
#include <string>

#include <gtest/gtest.h>

#include "velk/formats/errors.hpp"

namespace velk::formats {
namespace {

// Makes the read-past-end error that the from() functions wrap. display() prints the offset in
// hex, so at(28) ends up as "read past end at 0x1c".
Truncated at(std::uint64_t n) { return Truncated{n}; }

// Where a data file's error reaches the user it names the file and says
// what is wrong; the reader's own text stays in the middle.
TEST(FormatErrors, DataFileErrorsNameTheFileAndWhatIsWrong) {
  // The ending after the semicolon follows the kind of error: a bad header, a truncated read or a
  // hash mismatch means damage, a wrong signature or version means some other file, and a missing
  // name means the game data lacks it. A pack error wrapped in an ArchiveError gets the ending of
  // its inner kind, as the a.ecl hash row shows.
  const struct {
    std::string shown, expected;
  } cases[] = {
      {data_file_error("velk.dat", ArchiveError::bad_header(167, 0x1ed5ed)).display(),
       "velk.dat: bad DRVA header (count 167, table offset 0x1ed5ed); the file is damaged or cut short"},
      {data_file_error("velk.dat", ArchiveError::not_drva()).display(),
       "velk.dat: not a DRVA archive; it is not this game's data file"},
      {data_file_error("velk.dat", ArchiveError::from(at(28))).display(),
       "velk.dat: archive table: read past end at 0x1c; the file is damaged or cut short"},
      {data_file_error("velk.pak", PackError::manifest_hash()).display(),
       "velk.pak: pack manifest hash mismatch; the file is damaged or cut short"},
      {data_file_error("velk.pak", PackError::unsupported_version(7)).display(),
       "velk.pak: unsupported pack version 7; it is not this game's data file"},
      {data_file_error("velk.pak", ArchiveError::from(PackError::hash("a.ecl"))).display(),
       "velk.pak: a.ecl: decoded bytes do not match the manifest sha256; the file is damaged or cut short"},
      {data_file_error("velk.pak", ArchiveError::not_found("a.ecl")).display(),
       "velk.pak: a.ecl not in archive; the game data lacks this file"},
  };
  // Rows need no name because the expected text tells which one failed, and EXPECT lets the
  // remaining rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
}

// Offsets are shown in hex, while counts, versions and indexes are decimal: quad_size(12, 64)
// reads "size 12 at 0x40", and 1168 = 4 * 256 + 9 * 16 reads 0x490. Negative counts and object
// numbers keep their sign. from() puts a prefix before a read error, but a PackError inside an
// ArchiveError shows its own text unchanged.
TEST(FormatErrors, DisplayTexts) {
  // Both members own their strings, so a row stays valid after the temporary error that produced
  // it is gone.
  const struct {
    std::string shown, expected;
  } cases[] = {
      {ArchiveError::not_drva().display(), "not a DRVA archive"},
      {ArchiveError::bad_header(-5, 4096).display(), "bad DRVA header (count -5, table offset 0x1000)"},
      {ArchiveError::bad_header(0, 0).display(), "bad DRVA header (count 0, table offset 0x0)"},
      {ArchiveError::bad_table().display(), "bad table"},
      {ArchiveError::not_found("Title.ANM").display(), "Title.ANM not in archive"},
      {ArchiveError::from(at(28)).display(), "archive table: read past end at 0x1c"},
      {ArchiveError::from(PackError::not_pack()).display(), "not a VKPK pack"},
      {PackError::not_pack().display(), "not a VKPK pack"},
      {PackError::unsupported_version(7).display(), "unsupported pack version 7"},
      {PackError::bad_manifest("frame range").display(), "bad pack manifest: frame range"},
      {PackError::manifest_hash().display(), "pack manifest hash mismatch"},
      {PackError::from(at(28)).display(), "pack manifest: read past end at 0x1c"},
      {PackError::not_found("a.ecl").display(), "a.ecl not in pack"},
      {PackError::decode(3, "corrupted block").display(), "pack frame 3: corrupted block"},
      {PackError::hash("a.ecl").display(), "a.ecl: decoded bytes do not match the manifest sha256"},
      {AnmError::bad_vktx_magic().display(), "bad VKTX magic"},
      {AnmError::unknown_vktx_format(9).display(), "unknown VKTX format 9"},
      {AnmError::version_mismatch().display(), "anm version mismatch"},
      {AnmError::from(at(16)).display(), "vktx texture: read past end at 0x10"},
      {AnmError::entry_truncated(at(64)).display(), "anm entry: read past end at 0x40"},
      {AnmError::too_large().display(), "anm file expands beyond its size cap"},
      {EclError::not_ecl().display(), "not an ECL file"},
      {EclError::bad_timeline(1, 255).display(), "timeline 1: bad offset 0xff"},
      {EclError::sub_table_truncated().display(), "sub table truncated"},
      {EclError::bad_sub(2, 4096).display(), "sub 2: bad offset 0x1000"},
      {MsgError::too_short().display(), "msg file too short"},
      {MsgError::table_truncated().display(), "msg entry table truncated"},
      {MsgError::offset_out_of_range().display(), "msg entry offset out of range"},
      {StdFileError::from(at(0)).display(), "std: read past end at 0x0"},
      {StdFileError::quad_size(12, 64).display(), "std: quad record size 12 at 0x40"},
      {StdFileError::instance(-1).display(), "std: instance of object -1"},
      {StdFileError::quad_limit(1168).display(), "std: object at 0x490 has more quads than the file holds"},
      {ShtError::from(at(2)).display(), "sht: read past end at 0x2"},
      {ShtError::unterminated(4).display(), "sht: unterminated level 4"},
      {ImageSniffError::format().display(), "not a png or jpeg image"},
      {ImageSniffError::truncated().display(), "image header truncated"},
      {MidiError::not_midi().display(), "not a MIDI file"},
      {MidiError::smpte().display(), "SMPTE timing is not used by velk"},
      {MidiError::zero_division().display(), "division 0"},
      {ReplayError::not_replay().display(), "not a velk replay"},
      {ReplayError::size().display(), "replay size"},
      {ReplayError::checksum().display(), "replay checksum"},
      {ReplayError::too_short().display(), "replay too short"},
      {ReplayError::slow_mode().display(), "replay recorded in slow mode"},
      {ReplayError::exe_check().display(), "replay exe check"},
      {ReplayError::stage_record(3).display(), "replay stage 3 record"},
      {ReplayError::from(at(12)).display(), "replay: read past end at 0xc"},
      {ScoreDatError::too_small().display(), "score.dat too small"},
      {ScoreDatError::checksum().display(), "score.dat checksum"},
      {ScoreDatError::header().display(), "score.dat header"},
      {ScoreDatError::exe_check().display(), "score.dat exesumcheck error"},
      {ScoreDatError::empty_chunk().display(), "score.dat: empty chunk"},
      {ScoreDatError::no_header_chunk().display(), "score.dat: no VKSK chunk"},
      {ScoreDatError::from(at(1)).display(), "score.dat: read past end at 0x1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
}

TEST(FormatErrors, DiagnosticFormsNameTheVariantAndItsFields) {
  // The outer Truncated is the ReplayError variant and the inner one is the wrapped value with its
  // field. The offset is decimal here, 12, where display() gives 0xc.
  EXPECT_EQ(ReplayError::from(at(12)).diagnostic(), "Truncated(Truncated { at: 12 })");
  EXPECT_EQ(ArchiveError::bad_header(-5, 4096).diagnostic(), "BadHeader { count: -5, table_off: 4096 }");
  // The pack error keeps its own variant name inside Pack(...), a layer that display() does not
  // reveal. String fields are quoted.
  EXPECT_EQ(ArchiveError::from(PackError::bad_manifest("kind")).diagnostic(), "Pack(BadManifest { reason: \"kind\" })");
  // This variant prints its two values without field names, in the order of the factory's
  // arguments, and the offset stays decimal.
  EXPECT_EQ(EclError::bad_timeline(1, 255).diagnostic(), "BadTimeline(1, 255)");
  EXPECT_EQ(PackError::decode(3, "x").diagnostic(), "Decode { frame: 3, msg: \"x\" }");
  EXPECT_EQ(StdFileError::instance(-1).diagnostic(), "Instance { object: -1 }");
}

TEST(FormatErrors, CausesAreTheNestedTruncatedOnly) {
  // The wrapped PackError does not count as a cause itself; with no Truncated inside it the result
  // is null.
  EXPECT_EQ(ArchiveError::from(PackError::not_pack()).cause(), nullptr);
  // Here the Truncated sits two layers down, and cause() must look through the pack error to reach
  // it. The error is kept in a local because the pointer is used over several statements.
  const auto wrapped = ArchiveError::from(PackError::from(at(9)));
  // Fatal on null, since the next line dereferences the pointer.
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->at, 9u);
  EXPECT_EQ(ArchiveError::from(at(5)).cause()->at, 5u);
  EXPECT_EQ(ArchiveError::not_found("x").cause(), nullptr);
  EXPECT_EQ(ShtError::unterminated(1).cause(), nullptr);
  // A name missing from a pack reaches archive callers as the archive's NotFound.
  EXPECT_EQ(ArchiveError::from(PackError::not_found("a.msg")), ArchiveError::not_found("a.msg"));
  // Boxing must keep both the full text and the cause. The cause shows only its own message,
  // without the "std: " prefix that the outer error adds.
  const velk::Error boxed = box(StdFileError::from(at(4)));
  EXPECT_EQ(boxed.display(), "std: read past end at 0x4");
  ASSERT_NE(boxed.cause(), nullptr);
  EXPECT_EQ(boxed.cause()->display(), "read past end at 0x4");
}

}  // namespace
}  // namespace velk::formats
