/*
 * Tests the saves zip from both ends: collecting and writing the files of a saves folder, and
 * checking and importing a zip into one. Small builders make the zips, either through the real
 * writer or entry by entry with the raw one, which can produce archives the writer refuses. The
 * import tests mostly use a folder in memory that records its writes in order and can be told to
 * fail on a name; the last one repeats the main path on disk. The rule they share is that a zip is
 * checked completely, then the present files are backed up, and only then is anything restored.
 */
#include "records/saves.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/version.hpp"
#include "records/zip_archive.hpp"
#include "velk/formats/replay.hpp"
#include "velk/formats/scoredat.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/memory_saves_folder.hpp"
#include "velk/testing/raw_zip.hpp"
#include "velk/testing/replay_writer.hpp"
#include "velk/testing/scoredat_writer.hpp"

namespace velk::saves_tests {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytes_of;
using testing::MemorySavesFolder;
using testing::RawZipEntry;
using testing::TempDir;

// One fixed time for every zip and import, so the manifest's date "2024-03-09 17:45:31" and the
// backup's name part "2024-03-09_174531" can be written out as literals.
const core::LocalTime WHEN{2024, 3, 9, 17, 45, 31};

Bytes good_replay() { return testing::sample_replay_file(); }

// A valid replay whose bytes differ from good_replay(), so it also serves as the new content where
// a test must see that a file was replaced.
Bytes slow_replay() {
  auto r = formats::parse_replay(testing::sample_replay_file(), std::nullopt);
  EXPECT_TRUE(r);
  r->info[formats::REPLAY_INFO_SLOW_MODE_AT] = 1;
  return formats::encode_replay_file(*r, {});
}

// A replay whose body no longer matches its checksum.
Bytes damaged_replay() {
  Bytes b = testing::sample_replay_file();
  // XOR with a nonzero value is certain to change the byte whatever it held, and the length stays
  // the same.
  b[120] ^= 0x55;
  return b;
}

std::string text_of(const Bytes& b) { return {b.begin(), b.end()}; }

// Error output is merged into the returned text, so a failed tool can explain itself in the test
// log. The status is the raw one from pclose, which is 0 only when the command exited with 0.
std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen((cmd + " 2>&1").c_str(), "r"), ::pclose);
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p.get())) out.append(buf, n);
  // Releasing the pointer first keeps its deleter from closing the stream a second time; the
  // explicit call is needed to get the status.
  const int rc = ::pclose(p.release());
  if (status != nullptr) *status = rc;
  return out;
}

RawZipEntry entry(std::string name, Bytes data) { return RawZipEntry{.name = std::move(name), .data = std::move(data)}; }
// The default is the smallest manifest that the reader accepts, so a case that adds one faulty
// entry fails for that entry alone.
RawZipEntry manifest(std::string json = "{\"format\":1}") { return entry("manifest.json", bytes_of(json)); }
Bytes raw(std::vector<RawZipEntry> entries) { return testing::raw_zip(entries); }

// A zip of `count` entries: the manifest and replays r0001.rpy, r0002.rpy, …
Bytes many_entries(std::size_t count) {
  // The manifest is entry number one, which is why the loop starts at 1: a count of 2005 gives
  // 2004 replays.
  std::vector<RawZipEntry> e{manifest()};
  const Bytes replay = good_replay();
  for (std::size_t i = 1; i < count; ++i) {
    char name[40];  // room for any size_t
    std::snprintf(name, sizeof name, "replay/r%04zu.rpy", i);
    e.push_back(RawZipEntry{.name = name, .data = replay, .deflate = false});
  }
  return raw(std::move(e));
}

// A writer error is reported here with its text, and the empty result lets the calling test go on
// without reading a value that is not there.
Bytes saves_zip(const std::vector<SaveFile>& files) {
  auto z = write_saves_zip(files, WHEN);
  EXPECT_TRUE(z) << z.error();
  return z ? *z : Bytes{};
}

TEST(ValidReplayName, KeepsOnlyPlainShortNamesEndingInRpy) {
  // The stem may have 60 characters before the extension; the case with one more letter is
  // refused.
  const std::string stem60(60, 'a');
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"a.rpy", true},          {"B.RPY", true},       {"x-1_v.2.Rpy", true}, {stem60 + ".rpy", true},
      {stem60 + "a.rpy", false}, {".rpy", false},       {".hidden.rpy", false}, {"a b.rpy", false},
      {"notes.txt", false},     {"../x.rpy", false},   {"a/b.rpy", false},    {"caf\xc3\xa9.rpy", false},
      {"rpy", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_replay_name(c.name), c.valid) << c.name;
}

// Every check of the reader, in its words, over zips that our writer, the
// zip command line and the raw writer made.
TEST(ReadSavesZip, RefusesEachFaultWithItsOwnText) {
  TempDir dir("saves-cli");
  fs::create_directories(dir / "in" / "replay");
  testing::write_file(dir / "in" / "manifest.json", bytes_of("{\"format\":1}"));
  testing::write_file(dir / "in" / "replay" / "a.rpy", good_replay());
  fs::create_symlink("a.rpy", dir / "in" / "replay" / "l.rpy");
  fs::create_directories(dir / "in" / "saves");
  int status = -1;
  const std::string in = "cd '" + (dir / "in").string() + "' && ";
  // With -y the zip tool stores the link itself instead of the file behind it. The comma
  // expression runs the command first and then yields the status it filled in.
  ASSERT_EQ((run(in + "zip -q -y ../link.zip manifest.json replay/a.rpy replay/l.rpy", &status), status), 0);
  ASSERT_EQ((run(in + "zip -q ../folder.zip manifest.json saves/", &status), status), 0);

  // The data is one byte over the limit of 4096 while the header claims 10, so a reader that
  // believed the recorded size would let it through.
  RawZipEntry understated = entry("velk.cfg", Bytes(4097, 'c'));
  understated.recorded_size = 10;
  RawZipEntry bad_crc = entry("velk.cfg", bytes_of("cfg"));
  bad_crc.crc = 7;
  RawZipEntry locked = entry("score.dat", bytes_of("x"));
  locked.encrypted = true;
  const Bytes broken_score = bytes_of("not a score file");
  // The expected text comes from the score parser itself, so the case pins only the "score.dat: "
  // in front and not the parser's wording.
  const std::string score_error = formats::parse_score_dat(broken_score, std::nullopt).error().display();

  // The first column only labels a failure. In the UTF-8 case, byte 0x82 is "é" in code page 437,
  // the traditional encoding of zip names, so the message shows it as the two UTF-8 bytes c3 a9.
  // The format cases show the offending value as JSON: a string keeps its quotes, 1.0 stays 1.0,
  // and a missing member reads as null.
  const struct {
    const char* rule;
    Bytes zip;
    std::string error;
  } cases[] = {
      {"not a zip", bytes_of("PK\x03\x04 nothing more"), "not a zip: Not a zip archive"},
      {"no entries", raw({}), "no velk save manifest"},
      {"2,006 entries", many_entries(2006), "2006 entries"},
      {"encrypted", raw({manifest(), locked}), "entry 1: No password provided"},
      {"another folder", testing::read_file(dir / "folder.zip"), "unexpected folder saves/"},
      {"a capital letter", raw({manifest(), entry("Score.dat", {})}), "unexpected file Score.dat"},
      {"a way out", raw({manifest(), entry("replay/../x.rpy", good_replay())}), "unexpected file replay/../x.rpy"},
      {"a name that is not UTF-8", raw({manifest(), entry("replay/caf\x82.rpy", good_replay())}),
       "unexpected file replay/caf\xc3\xa9.rpy"},
      {"a replay in a sub-folder", raw({manifest(), entry("replay/x/a.rpy", good_replay())}),
       "unexpected file replay/x/a.rpy"},
      {"a link", testing::read_file(dir / "link.zip"), "replay/l.rpy: a link"},
      {"a repeated name", raw({manifest(), entry("velk.cfg", {}), entry("velk.cfg", {})}), "velk.cfg twice"},
      {"over the limit", raw({manifest(), entry("velk.cfg", Bytes(4097, 'c'))}), "velk.cfg: larger than 4096 bytes"},
      {"an understated size", raw({manifest(), understated}), "velk.cfg: larger than 4096 bytes"},
      {"a bad checksum", raw({manifest(), bad_crc}), "velk.cfg: CRC error"},
      {"port.cfg not UTF-8", raw({manifest(), entry("port.cfg", bytes_of("a = \xff\n"))}), "port.cfg: not UTF-8"},
      {"no manifest", raw({entry("velk.cfg", {})}), "no velk save manifest"},
      {"a manifest that is not JSON", raw({manifest("{format:1}")}), "no velk save manifest"},
      {"format as a string", raw({manifest("{\"format\":\"1\"}")}), "unknown save format \"1\""},
      {"format 2", raw({manifest("{\"format\":2}")}), "unknown save format 2"},
      {"format as a real", raw({manifest("{\"format\":1.0}")}), "unknown save format 1.0"},
      {"no format", raw({manifest("{\"port\":\"0.1.6\"}")}), "unknown save format null"},
      {"a manifest that is no object", raw({manifest("[1]")}), "unknown save format null"},
      {"a damaged score file", raw({manifest(), entry("score.dat", broken_score)}), "score.dat: " + score_error},
      {"a damaged replay", raw({manifest(), entry("replay/ok.rpy", good_replay()), entry("replay/bad.rpy", damaged_replay())}),
       "replay/bad.rpy: replay checksum"},
  };
  for (const auto& c : cases) {
    auto r = read_saves_zip(c.zip);
    ASSERT_FALSE(r) << c.rule;
    EXPECT_EQ(r.error(), c.error) << c.rule;
  }
}

TEST(ReadSavesZip, TakesWhatTheFormatAllows) {
  // 2,005 entries; a "replay/" folder entry; the manifest last, with members
  // it does not know; a slow-mode replay.
  auto most = read_saves_zip(many_entries(2005));
  ASSERT_TRUE(most) << most.error();
  EXPECT_EQ(most->replays.size(), 2004u);
  EXPECT_EQ(most->replays[0].first, "r0001.rpy");

  RawZipEntry folder = entry("replay/", {});
  // Octal 040000 marks a directory and 0755 is its permissions. Such an entry is accepted for
  // "replay/" and adds no replay to the result.
  folder.unix_mode = 040755;
  // The manifest comes last here, so the reader may not depend on meeting it before the files.
  auto r = read_saves_zip(raw({folder, entry("replay/s.rpy", slow_replay()), entry("port.cfg", bytes_of("a = b\n")),
                               manifest("{\"z\":[],\"format\":1,\"a\":null}")}));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->replays.size(), 1u);
  EXPECT_EQ(r->replays[0].first, "s.rpy");
  EXPECT_EQ(r->port_cfg, "a = b\n");
  // A file that the zip does not hold stays an empty optional, which is how the import knows to
  // leave the current one alone.
  EXPECT_FALSE(r->score);
  EXPECT_FALSE(r->config);
}

// The reader's first check never reads the bytes: the pages of a mapping are
// only touched when a check gets that far.
TEST(ReadSavesZip, RefusesAZipOver256MiBBeforeOpeningIt) {
  const std::size_t limit = std::size_t(256) << 20;
  void* m = ::mmap(nullptr, limit + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(m, MAP_FAILED);
  const auto* p = static_cast<const std::uint8_t*>(m);
  // One byte too many is refused for its size. Exactly 256 MiB passes that check and fails only as
  // an archive, since the mapping holds nothing but zeros.
  auto over = read_saves_zip(std::span(p, limit + 1));
  auto at = read_saves_zip(std::span(p, limit));
  ::munmap(m, limit + 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "larger than 256 MiB");
  ASSERT_FALSE(at);
  EXPECT_EQ(at.error(), "not a zip: Not a zip archive");
}

TEST(WriteSavesZip, RoundTripsAndWritesTheManifestCompactly) {
  const std::vector<SaveFile> files{{"score.dat", testing::sample_score_dat()},
                                    {"velk.cfg", bytes_of("cfg")},
                                    {"replay/A.rpy", good_replay()},
                                    {"replay/b.rpy", slow_replay()},
                                    {"port.cfg", bytes_of("language = ja\n")}};
  const Bytes zip = saves_zip(files);
  auto back = read_saves_zip(zip);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->score, files[0].data);
  EXPECT_EQ(back->config, files[1].data);
  ASSERT_EQ(back->replays.size(), 2u);
  EXPECT_EQ(back->replays[0], std::make_pair(std::string("A.rpy"), files[2].data));
  EXPECT_EQ(back->replays[1].first, "b.rpy");
  EXPECT_EQ(back->port_cfg, "language = ja\n");

  auto z = ZipReader::open(zip);
  ASSERT_TRUE(z);
  // Five files and the manifest, which the writer puts first.
  ASSERT_EQ(z->entry_count(), 6u);
  EXPECT_EQ(z->name(0), "manifest.json");
  // The members are in alphabetical order and without spaces, so the manifest can be compared as
  // one string.
  EXPECT_EQ(text_of(z->read(0, 4096).value()),
            "{\"channel\":\"\",\"date\":\"2024-03-09 17:45:31\",\"format\":1,\"platform\":\"desktop\",\"port\":\"" +
                std::string(program_version()) + "\"}");

  TempDir dir("saves-zip");
  testing::write_file(dir / "s.zip", zip);
  int status = -1;
  // An outside tool tests the archive too, because our reader and writer could share the same
  // mistake and still agree.
  const std::string test = run("unzip -t '" + (dir / "s.zip").string() + "'", &status);
  EXPECT_EQ(status, 0) << test;

  // No files at all still gives a valid zip that holds only the manifest, and it reads back as
  // nothing to restore.
  auto empty = read_saves_zip(saves_zip({}));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->replays.empty());
  EXPECT_FALSE(empty->score || empty->config || empty->port_cfg);
}

// An export must never end in a zip that no import takes.
TEST(WriteSavesZip, RefusesWhatTheReaderWouldRefuse) {
  std::vector<SaveFile> many;
  // 2,005 files and the manifest make 2006 entries, one more than the reader takes.
  for (int i = 0; i < 2005; ++i) many.push_back({"replay/r" + std::to_string(i) + ".rpy", {}});
  const struct {
    const char* rule;
    std::vector<SaveFile> files;
    std::string error;
  } cases[] = {
      {"2,005 files and the manifest", many, "2006 entries"},
      {"a file over its limit", {{"score.dat", Bytes((1 << 20) + 1)}}, "score.dat: larger than 1048576 bytes"},
      {"a name no import takes", {{"replay/a b.rpy", {}}}, "unexpected file replay/a b.rpy"},
  };
  for (const auto& c : cases) {
    auto z = write_saves_zip(c.files, WHEN);
    ASSERT_FALSE(z) << c.rule;
    EXPECT_EQ(z.error(), c.error) << c.rule;
  }
  // One file fewer brings the total to 2005 entries, which is exactly the limit.
  many.pop_back();
  EXPECT_TRUE(write_saves_zip(many, WHEN)) << "2,004 files and the manifest";
}

TEST(PortCfgRows, TakesTheLastLineOfEachExportableKeyInTableOrder) {
  const std::vector<PortCfgLine> lines{
      {"language", "en"}, {"volume_bgm", "50"}, {"nonsense", "1"}, {"invuln", "on"}, {"Language", "ru"},
      {"language", "ja"},
  };
  // The later "ja" replaces "en". The unknown key and invuln are dropped, so a list with nothing
  // else gives an empty text.
  EXPECT_EQ(port_cfg_rows(lines), "language = ja\nvolume_bgm = 50\n");
  EXPECT_EQ(port_cfg_rows(std::vector<PortCfgLine>{{"invuln", "on"}}), "");
}

// The folder on disk: which files make up the saves.
TEST(CollectSaveFiles, TakesTheFixedFilesValidReplaysAndPortCfgRows) {
  TempDir save("saves-folder"), config("saves-config");
  const fs::path replay = save / "replay";
  // This makes a folder whose own name ends in .rpy, which must not be taken for a replay.
  fs::create_directories(replay / "old.rpy");
  testing::write_file(save / "velk.cfg", bytes_of("cfg"));
  for (const char* n : {"a.rpy", "B.RPY", ".hidden.rpy", "notes.txt", "a b.rpy"}) testing::write_file(replay / n, good_replay());
  testing::write_file(replay / "c.rpy", damaged_replay());
  testing::write_file(replay / "s.rpy", slow_replay());
  fs::create_symlink(replay / "a.rpy", replay / "l.rpy");
  // Opening a FIFO for reading normally blocks until a writer appears, so a collector that opened
  // it like a plain file would hang the test here.
  ASSERT_EQ(::mkfifo((replay / "f.rpy").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((save / "score.dat").c_str(), 0644), 0);  // read at once as missing, never waited on
  testing::write_file(config / "port.cfg",
                      bytes_of("# mine\nlanguage = en\nvolume_bgm=50\nnonsense = 1\ninvuln = on\nlanguage = ja\n"));

  DiskSavesFolder folder(save.path(), StartupPaths{{}, config.path(), std::nullopt});
  const std::vector<SaveFile> files = collect_save_files(folder);
  std::vector<std::string> names;
  for (const SaveFile& f : files) names.push_back(f.name);
  // The fixed files come first, then the replays in byte order, where "B" precedes "a", and the
  // settings last. The damaged c.rpy is left out, while the slow-mode s.rpy is kept.
  EXPECT_EQ(names, (std::vector<std::string>{"velk.cfg", "replay/B.RPY", "replay/a.rpy", "replay/s.rpy", "port.cfg"}));
  EXPECT_EQ(files[1].data, good_replay()) << "carried as read";
  EXPECT_EQ(text_of(files.back().data), "language = ja\nvolume_bgm = 50\n");

  DiskSavesFolder bare(save / "nowhere", StartupPaths{});
  EXPECT_TRUE(collect_save_files(bare).empty()) << "no replay folder, no config folder";
}

TEST(SavesFolderStore, FollowsTheRowsAsEdited) {
  SettingsStore rows = collect_entry_values(Settings::defaults_with_sources());
  // Empty startup paths leave no folder to fall back on, so the store can only come from the
  // save_dir row.
  rows.paths = StartupPaths{};
  auto none = saves_folder_store(rows);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no save folder");

  TempDir dir("saves-store");
  SettingsRow* row = rows.row("save_dir");
  ASSERT_NE(row, nullptr);
  // The folder does not exist yet, and the store is still made: choosing a folder does not require
  // it to be there.
  row->set_value(Value::parse(row->entry->kind, (dir / "not yet").string()));
  auto store = saves_folder_store(rows);
  ASSERT_TRUE(store) << store.error();
  // The cast to a reference throws if the store is of another type, so the test fails instead of
  // reading a wrong object.
  EXPECT_EQ(dynamic_cast<DiskSavesFolder&>(**store).root(), dir / "not yet");
}

// ---- the import ----

struct ImportFixture : ::testing::Test {
  MemorySavesFolder folder;
  std::string backup = "/mem/velk-saves-backup-2024-03-09_174531.zip";

  // Every test of the fixture starts with files and a settings row in place, so each import that
  // passes its checks has something to back up.
  void SetUp() override {
    folder.files["score.dat"] = testing::sample_score_dat();
    folder.files["velk.cfg"] = bytes_of("old cfg");
    folder.files["replay/keep.rpy"] = good_replay();
    folder.port_cfg = "language = en\n";
  }
};

TEST_F(ImportFixture, BacksUpThenAddsAndReplacesButNeverDeletes) {
  const Bytes score = testing::sample_score_dat();
  // One replay is new and the other one exists with different content, so the same import shows
  // both adding and replacing.
  const Bytes zip = saves_zip({{"score.dat", score}, {"replay/a.rpy", good_replay()}, {"replay/keep.rpy", slow_replay()}});
  auto out = import_saves(folder, zip, false, WHEN);
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(out->backup, backup);
  // All three restored files are counted, and the two replays are counted again on their own. The
  // backup is not part of either number.
  EXPECT_EQ(out->files, 3u);
  EXPECT_EQ(out->replays, 2u);
  EXPECT_FALSE(out->settings);
  // The order matters: the backup must be written before the first file is replaced, or it would
  // hold new content.
  EXPECT_EQ(folder.writes, (std::vector<std::string>{"velk-saves-backup-2024-03-09_174531.zip", "score.dat",
                                                     "replay/a.rpy", "replay/keep.rpy"}));
  EXPECT_EQ(text_of(folder.files["velk.cfg"]), "old cfg") << "not in the zip: untouched";
  EXPECT_EQ(folder.files["replay/keep.rpy"], slow_replay());

  // The backup holds the files as they were before.
  auto kept = read_saves_zip(folder.files["velk-saves-backup-2024-03-09_174531.zip"]);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->config, bytes_of("old cfg"));
  ASSERT_EQ(kept->replays.size(), 1u);
  EXPECT_EQ(kept->replays[0].second, good_replay());
  // The settings go into the backup even though this import was told not to touch them.
  EXPECT_EQ(kept->port_cfg, "language = en\n");
}

// Two imports in the same second: the second backup takes a new name, so
// the only copy of the files from before the first import survives.
TEST_F(ImportFixture, ABackupNeverReplacesABackup) {
  const Bytes zip = saves_zip({{"velk.cfg", bytes_of("new cfg")}});
  ASSERT_TRUE(import_saves(folder, zip, false, WHEN));
  // Copied before the second import, so that a later overwrite of the backup would show up as a
  // difference.
  const Bytes first = folder.files["velk-saves-backup-2024-03-09_174531.zip"];
  auto second = import_saves(folder, zip, false, WHEN);
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(second->backup, "/mem/velk-saves-backup-2024-03-09_174531-2.zip");
  EXPECT_EQ(folder.files["velk-saves-backup-2024-03-09_174531.zip"], first);
  // Only the first backup still has "old cfg"; by the second import the folder already holds the
  // new one.
  EXPECT_EQ(read_saves_zip(first).value().config, bytes_of("old cfg"));
  auto third = import_saves(folder, zip, false, WHEN);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->backup, "/mem/velk-saves-backup-2024-03-09_174531-3.zip");
}

TEST_F(ImportFixture, FailuresSayWhetherAnythingChanged) {
  const Bytes zip = saves_zip({{"score.dat", testing::sample_score_dat()}, {"replay/a.rpy", good_replay()},
                               {"port.cfg", bytes_of("language = ja\n")}});
  // The blocks below share one folder. Restoring this copy also removes the backups of earlier
  // blocks, without which the next backup would get the suffix -2.
  const auto before = folder.files;
  {
    // A zip that fails a check writes nothing, not even a backup.
    auto r = import_saves(folder, raw({manifest(), entry("Score.dat", {})}), true, WHEN);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "unexpected file Score.dat");
    EXPECT_FALSE(r.error().partial);
    EXPECT_TRUE(folder.writes.empty());
  }
  {
    folder.failing = {"velk-saves-backup-2024-03-09_174531.zip"};
    auto r = import_saves(folder, zip, true, WHEN);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text,
              "backup not saved, nothing imported: /mem/velk-saves-backup-2024-03-09_174531.zip: Permission denied (os "
              "error 13)");
    EXPECT_FALSE(r.error().partial);
    // Only writes that succeed are recorded, so the list stays empty although the backup was
    // attempted.
    EXPECT_TRUE(folder.writes.empty());
  }
  {
    // The first restore write fails: nothing changed but the backup.
    folder.failing = {"score.dat"};
    auto r = import_saves(folder, zip, true, WHEN);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "/mem/score.dat: Permission denied (os error 13) (the previous files are in " + backup + ")");
    // A saved backup alone does not make the import partial; that takes at least one restored
    // file. The message names the backup because it exists by now.
    EXPECT_FALSE(r.error().partial);
  }
  {
    // After score.dat and the replay, port.cfg fails: the import stopped partway.
    folder.files = before;
    folder.writes.clear();
    folder.failing = {"port.cfg"};
    auto r = import_saves(folder, zip, true, WHEN);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().partial);
    // The settings are written last, so both files are already replaced when that write fails.
    EXPECT_EQ(folder.writes,
              (std::vector<std::string>{"velk-saves-backup-2024-03-09_174531.zip", "score.dat", "replay/a.rpy"}));
  }
  {
    // The current files make a zip that no import would take: no backup, no import.
    folder.files = before;
    folder.writes.clear();
    folder.failing.clear();
    // One byte over the limit of velk.cfg, in the folder and not in the zip. The writer refuses
    // the backup, and without a backup the import must not start.
    folder.files["velk.cfg"] = Bytes(4097, 'c');
    auto r = import_saves(folder, zip, false, WHEN);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "backup not saved, nothing imported: velk.cfg: larger than 4096 bytes");
    EXPECT_TRUE(folder.writes.empty());
  }
}

TEST(ImportSaves, AnEmptyFolderNeedsNoBackup) {
  MemorySavesFolder folder;
  auto out = import_saves(folder, saves_zip({{"replay/a.rpy", good_replay()}}), false, WHEN);
  ASSERT_TRUE(out) << out.error().text;
  // With nothing in the folder there is nothing to lose, so no backup is made and the replay is
  // the only write.
  EXPECT_FALSE(out->backup);
  EXPECT_EQ(out->files, 1u);
  EXPECT_EQ(folder.writes, std::vector<std::string>{"replay/a.rpy"});
}

TEST(ImportSaves, TakesSettingsRowsOnlyWhenAskedAndOnlyValidOnes) {
  const std::string cfg =
      "# from another machine\r\n"
      "language = en\n"
      "volume-bgm = 40\r\n"
      "invuln = on\n"
      "nonsense = 3\n"
      "scale = banana\n"
      "no equals sign\n"
      "language = ja\n";
  // The carriage returns are stripped and the hyphen in "volume-bgm" is read as an underscore. Of
  // the two language lines the last one counts and also sets the place, so it follows volume_bgm.
  // The comment, invuln, the unknown key, the bad scale and the line without "=" are skipped.
  EXPECT_EQ(import_settings_rows(cfg), (std::vector<std::pair<std::string, std::string>>{{"volume_bgm", "40"},
                                                                                        {"language", "ja"}}));
  const Bytes zip = saves_zip({{"port.cfg", bytes_of(cfg)}});
  MemorySavesFolder off, on, useless;
  ASSERT_FALSE(import_saves(off, zip, false, WHEN).value().settings);
  EXPECT_TRUE(off.settings.empty());
  auto taken = import_saves(on, zip, true, WHEN);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->settings);
  // Settings rows are reported by their own flag and do not count as files.
  EXPECT_EQ(taken->files, 0u);
  EXPECT_EQ(on.settings.size(), 2u);
  auto none = import_saves(useless, saves_zip({{"port.cfg", bytes_of("invuln = on\nscale = banana\n")}}), true, WHEN);
  ASSERT_TRUE(none);
  // None of the rows in this zip can be taken, so the result says that no settings were imported,
  // although they were asked for.
  EXPECT_FALSE(none->settings);
  EXPECT_TRUE(useless.writes.empty());
}

TEST(ImportSaves, OnDiskRestoresTheFilesAndReportsAFolderItCannotWrite) {
  TempDir a("saves-a"), b("saves-b");
  testing::write_file(a / "score.dat", testing::sample_score_dat());
  testing::write_file(a / "replay" / "x.rpy", good_replay());
  DiskSavesFolder from(a.path(), StartupPaths{});
  const Bytes zip = saves_zip(collect_save_files(from));

  // The target folder does not exist yet, so the import has to create it along with its replay
  // folder.
  DiskSavesFolder to(b / "new", StartupPaths{});
  auto first = import_saves(to, zip, false, WHEN);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_FALSE(first->backup);
  EXPECT_EQ(testing::read_file(b / "new" / "replay" / "x.rpy"), good_replay());
  // The same import again now finds the files of the first one, and so it makes a backup.
  auto second = import_saves(to, zip, false, WHEN);
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(second->backup, (b / "new" / "velk-saves-backup-2024-03-09_174531.zip").string());
  EXPECT_TRUE(fs::is_regular_file(*second->backup));

  // A regular file stands where a parent folder is needed. This fails for every user, while a
  // folder without write permission would not stop root.
  testing::write_file(b / "file", bytes_of("x"));
  DiskSavesFolder blocked(b / "file" / "saves", StartupPaths{});
  auto r = import_saves(blocked, zip, false, WHEN);
  ASSERT_FALSE(r);
  // score.dat is the first file written, so nothing has changed yet. The text mentions no previous
  // files because there was nothing to back up.
  EXPECT_EQ(r.error().text, (b / "file" / "saves" / "score.dat").string() + ": Not a directory (os error 20)");
  EXPECT_FALSE(r.error().partial);
}

}  // namespace
}  // namespace velk::saves_tests
