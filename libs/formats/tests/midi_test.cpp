/*
 * Checks how MIDI files are read, from the header body up to whole files, by feeding hand-built
 * bytes to parse_midi_header and read_midi_file. Small helpers join chunks into files, and the
 * tables then vary one thing at a time: header length, timing, chunk order, cut-off data and the
 * RIFF wrapper. Successful reads are compared by track bytes, failed ones by their MidiError. The
 * last two tests read files written by external command-line tools and are skipped where the tool
 * is not installed.
 */
#include "velk/formats/midi.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "velk/testing/midi_writer.hpp"

namespace velk::formats::midi_tests {
namespace {

using testing::Bytes;

// Joins chunks in the order given with nothing between them, so a test can place a chunk early,
// late or twice.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes header_chunk(Bytes body) { return testing::midi_chunk("MThd", body); }
Bytes track_chunk(Bytes body) { return testing::midi_chunk("MTrk", body); }

// One note: key 60 on at once with velocity 100, off after 0x60 = 96 ticks, then the end-of-track
// event FF 2F 00. T2 holds the end-of-track event alone.
const Bytes T1 = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
const Bytes T2 = {0x00, 0xFF, 0x2F, 0x00};
const Bytes HEAD = header_chunk({0, 1, 0, 2, 0x01, 0xE0});  // format 1, 2 tracks, 480 ticks

// A set top bit in the fifth byte selects time code: 0xE7 is -25 as a signed byte and the next
// byte, 0x28, gives 40. Otherwise both bytes form a big-endian tick count, so 0x01 0xE0 is 480.
// The rate -26 is refused while -25 and -30 pass, and a body needs at least 6 bytes.
TEST(MidiFile, HeaderBodies) {
  const struct {
    const char* name;
    Bytes body;
    // An empty optional means the parser must refuse the body.
    std::optional<MidiHeader> header;
  } cases[] = {
      {"metrical", {0, 1, 0, 3, 0x01, 0xE0}, MidiHeader{1, 3, {MidiTimingKind::Kind::Metrical, 480, 0, 0}}},
      {"8 bytes, the last two ignored", {0, 2, 0, 1, 0x00, 0x60, 9, 9},
       MidiHeader{2, 1, {MidiTimingKind::Kind::Metrical, 96, 0, 0}}},
      {"time code -25", {0, 0, 0, 1, 0xE7, 0x28}, MidiHeader{0, 1, {MidiTimingKind::Kind::Timecode, 0, -25, 40}}},
      {"time code -30", {0, 0, 0, 1, 0xE2, 0x04}, MidiHeader{0, 1, {MidiTimingKind::Kind::Timecode, 0, -30, 4}}},
      {"time code -26", {0, 0, 0, 1, 0xE6, 0x28}, std::nullopt},
      {"format 3", {0, 3, 0, 1, 0x01, 0xE0}, std::nullopt},
      {"5 bytes", {0, 0, 0, 1, 0x01}, std::nullopt},
      {"1 byte", {0}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_midi_header(c.body), c.header) << c.name;
}

// Tracks are taken from the chunks present, not from the header's count: a header saying 3 with
// two track chunks gives two tracks. A track claiming 0x100 bytes with 3 left keeps those 3. Valid
// time code and a zero division parse as headers, yet the file reader rejects them with errors of
// their own, whereas the -26 rate fails as not_midi.
TEST(MidiFile, FilesAndTheirTracks) {
  const Bytes smf = cat({HEAD, track_chunk(T1), track_chunk(T2)});
  // Format 7 makes this header invalid. Placed between two tracks it ends the list after the
  // first, while a valid header in the same place is stepped over.
  const Bytes bad_second_header = header_chunk({0, 7, 0, 1, 0, 96});
  const struct {
    const char* name;
    Bytes file;
    std::optional<MidiError> error;
    // The default lets rows that expect an error leave the tracks out.
    std::vector<Bytes> tracks = {};
  } cases[] = {
      {"empty", {}, MidiError::not_midi()},
      {"3 bytes", {'M', 'T', 'h'}, MidiError::not_midi()},
      {"starts with a track", cat({track_chunk(T1), HEAD}), MidiError::not_midi()},
      {"header only", HEAD, std::nullopt, {}},
      {"two tracks", smf, std::nullopt, {T1, T2}},
      {"header says 3, file has 2", cat({header_chunk({0, 1, 0, 3, 0, 96}), track_chunk(T1), track_chunk(T2)}),
       std::nullopt, {T1, T2}},
      {"plain file starting with another chunk", cat({testing::midi_chunk("XFIH", Bytes{1, 2}), smf}),
       MidiError::not_midi()},
      // Inside a container the header may follow chunks of other kinds.
      {"other chunk before the header", testing::wrap_rmid(cat({testing::midi_chunk("XFIH", Bytes{1, 2}), smf})),
       std::nullopt, {T1, T2}},
      {"other chunk reaching the end, no header", testing::wrap_rmid(testing::midi_chunk("XFIH", HEAD)),
       MidiError::not_midi()},
      {"header chunk cut short", Bytes(HEAD.begin(), HEAD.begin() + 7), MidiError::not_midi()},
      {"header of format 3", cat({header_chunk({0, 3, 0, 1, 0, 96}), track_chunk(T1)}), MidiError::not_midi()},
      {"header body of 5 bytes", cat({header_chunk({0, 0, 0, 1, 0}), track_chunk(T1)}), MidiError::not_midi()},
      {"header body of 8 bytes", cat({header_chunk({0, 0, 0, 1, 0, 96, 7, 7}), track_chunk(T1)}), std::nullopt, {T1}},
      {"time code -25", cat({header_chunk({0, 0, 0, 1, 0xE7, 0x28}), track_chunk(T1)}), MidiError::smpte()},
      {"time code -26", cat({header_chunk({0, 0, 0, 1, 0xE6, 0x28}), track_chunk(T1)}), MidiError::not_midi()},
      {"division 0", cat({header_chunk({0, 0, 0, 1, 0, 0}), track_chunk(T1)}), MidiError::zero_division()},
      {"division 0, no tracks", header_chunk({0, 0, 0, 0, 0, 0}), MidiError::zero_division()},
      {"track running past the end", cat({HEAD, track_chunk(T1), Bytes{'M', 'T', 'r', 'k', 0, 0, 1, 0, 1, 2, 3}}),
       std::nullopt, {T1, {1, 2, 3}}},
      {"7 stray bytes after the last track", cat({smf, Bytes(7, 0x4D)}), std::nullopt, {T1, T2}},
      {"other chunk between tracks", cat({HEAD, track_chunk(T1), testing::midi_chunk("junk", Bytes(5, 1)),
                                          track_chunk(T2)}),
       std::nullopt, {T1, T2}},
      {"invalid second header ends the list", cat({HEAD, track_chunk(T1), bad_second_header, track_chunk(T2)}),
       std::nullopt, {T1}},
      {"valid second header is skipped", cat({HEAD, track_chunk(T1), HEAD, track_chunk(T2)}), std::nullopt, {T1, T2}},
      {"header length past the end", cat({Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 99}, Bytes{0, 0, 0, 1, 0, 96}}),
       std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto song = read_midi_file(c.file);
    // A row with an error must fail with exactly that error; the continue keeps the code below
    // from touching a missing song.
    if (c.error) {
      ASSERT_FALSE(song);
      EXPECT_EQ(song.error(), *c.error) << song.error().display();
      continue;
    }
    ASSERT_TRUE(song) << song.error().display();
    std::vector<Bytes> tracks;
    // A MidiTrack is dereferenced to reach its bytes. Copying them out lets whole lists be
    // compared by content.
    for (const MidiTrack& t : song->tracks) tracks.push_back(*t);
    EXPECT_EQ(tracks, c.tracks);
  }
}

TEST(MidiFile, RiffContainers) {
  const Bytes smf = cat({HEAD, track_chunk(T1), track_chunk(T2)});
  Bytes oversized = testing::wrap_rmid(smf);
  // Bytes 4 to 7 hold the RIFF size, low byte first, so this claims at least 0xFFFFFF bytes. The
  // reader must go by the bytes it has.
  oversized[4] = 0xFF, oversized[5] = 0xFF, oversized[6] = 0xFF;  // container larger than the file
  Bytes wave = testing::wrap_rmid(smf);
  // The form type is at offset 8, after "RIFF" and the size. Anything but a MIDI form is refused
  // even though the song data inside is intact.
  std::copy_n("WAVE", 4, wave.begin() + 8);
  Bytes no_data = testing::wrap_rmid(smf);
  // Offset 12 is the id of the first sub-chunk. Upper case is enough to make it a different id, so
  // no song data is found.
  std::copy_n("DATA", 4, no_data.begin() + 12);
  const struct {
    const char* name;
    Bytes file;
    bool ok;
  } cases[] = {
      {"plain", testing::wrap_rmid(smf), true},
      {"odd chunk before the data, with its pad byte", testing::wrap_rmid(smf, Bytes{1, 2, 3}), true},
      {"container size beyond the file", oversized, true},
      {"form type WAVE", wave, false},
      {"no data sub-chunk", no_data, false},
      {"empty data", testing::wrap_rmid(Bytes{}), false},
      {"7 bytes", Bytes{'R', 'I', 'F', 'F', 4, 0, 0}, false},
      {"no form type", Bytes{'R', 'I', 'F', 'F', 3, 0, 0, 0, 'R', 'M', 'I'}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto song = read_midi_file(c.file);
    // Fatal on a mismatch, because the code below reads either the error or the song, and only one
    // of them exists.
    ASSERT_EQ(song.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(song.error(), MidiError::not_midi());
      continue;
    }
    EXPECT_EQ(song->format, 1);
    EXPECT_EQ(song->ticks_per_quarter, 480);
    ASSERT_EQ(song->tracks.size(), 2u);
    EXPECT_EQ(*song->tracks[0], T1);
  }
}

TEST(MidiFile, SampleReadsBack) {
  auto song = read_midi_file(testing::sample_midi());
  ASSERT_TRUE(song);
  EXPECT_EQ(song->format, 0);
  EXPECT_EQ(song->ticks_per_quarter, 480);
  ASSERT_EQ(song->tracks.size(), 1u);
  const Bytes& t = *song->tracks[0];
  // The last four bytes are a zero delay followed by the end-of-track event, which shows the track
  // was not cut short.
  EXPECT_EQ(Bytes(t.end() - 4, t.end()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
}

// Asks the shell whether the tool can be found; exit status 0 means yes. The name goes into the
// command unquoted, so pass a plain command name.
bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// The resolution is fixed at 480, so a source file passed through here must ask for that value. A
// failed ASSERT leaves this helper only, and the calling test carries on.
void expect_real_file_reads(const std::filesystem::path& mid, std::uint16_t format, std::size_t tracks) {
  auto song = read_midi_file(testing::read_file(mid));
  ASSERT_TRUE(song) << song.error().display();
  EXPECT_EQ(song->format, format);
  EXPECT_EQ(song->ticks_per_quarter, 480);
  ASSERT_EQ(song->tracks.size(), tracks);
  for (const MidiTrack& t : song->tracks) {
    // The size check comes first because the next line steps back three bytes from the end.
    ASSERT_GE(t->size(), 4u);
    EXPECT_EQ(Bytes(t->end() - 3, t->end()), (Bytes{0xFF, 0x2F, 0x00}));  // every track ends with end-of-track
  }
}

TEST(MidiFile, FileWrittenByCsvmidiReads) {
  if (!have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
  testing::TempDir dir("velk-midi");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before csvmidi opens it. The Header row asks for format 1, two tracks and 480 ticks, the
  // values checked below.
  std::ofstream(dir / "song.csv") << "0, 0, Header, 1, 2, 480\n"
                                     "1, 0, Start_track\n"
                                     "1, 0, Tempo, 500000\n"
                                     "1, 0, End_track\n"
                                     "2, 0, Start_track\n"
                                     "2, 0, Program_c, 0, 19\n"
                                     "2, 0, Note_on_c, 0, 60, 90\n"
                                     "2, 480, Note_off_c, 0, 60, 0\n"
                                     "2, 480, Note_on_c, 0, 67, 90\n"
                                     "2, 960, Note_off_c, 0, 67, 0\n"
                                     "2, 960, End_track\n"
                                     "0, 0, End_of_file\n";
  // Single quotes keep a path with spaces together as one argument.
  const std::string cmd = "csvmidi '" + (dir / "song.csv").string() + "' '" + (dir / "song.mid").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  expect_real_file_reads(dir / "song.mid", 1, 2);
}

TEST(MidiFile, FileWrittenByAbc2midiReads) {
  if (!have("abc2midi")) GTEST_SKIP() << "abc2midi is not installed";
  testing::TempDir dir("velk-midi");
  std::ofstream(dir / "tune.abc") << "X:1\nT:Vigil\nM:4/4\nL:1/4\nQ:1/4=120\nK:C\nCDEF|GABc|\n";
  const std::string cmd = "abc2midi '" + (dir / "tune.abc").string() + "' -o '" + (dir / "tune.mid").string() +
                          "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto song = read_midi_file(testing::read_file(dir / "tune.mid"));
  ASSERT_TRUE(song) << song.error().display();
  // The tool picks its own resolution and number of tracks, so only lower bounds are checked here.
  EXPECT_GT(song->ticks_per_quarter, 0);
  ASSERT_FALSE(song->tracks.empty());
  for (const MidiTrack& t : song->tracks) EXPECT_EQ(Bytes(t->end() - 3, t->end()), (Bytes{0xFF, 0x2F, 0x00}));
}

}  // namespace
}  // namespace velk::formats::midi_tests
