/*
 * Checks the zip writer and reader against each other and against outside tools, so that a mistake
 * shared by both sides does not go unnoticed. Writer tests build an archive in memory, read it
 * back and hand it to unzip and zipinfo. Reader tests use archives from the zip command or from
 * raw_zip(), which can record false sizes, wrong checksums and other states that a normal writer
 * would not produce. The command-line tools must be installed for some of the tests.
 */
#include "records/zip_archive.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "velk/testing/bytes.hpp"
#include "velk/testing/raw_zip.hpp"

namespace velk::zip_archive_tests {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytes_of;
using testing::RawZipEntry;
using testing::raw_zip;
using testing::TempDir;

// Runs a shell command line built from fixed test text and gives its output.
std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  // The pointer's deleter closes the pipe if appending to the output throws.
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen((cmd + " 2>&1").c_str(), "r"), ::pclose);
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p.get())) out.append(buf, n);
  // release() gives up ownership first, so the pipe is closed just once, and closing it by hand is
  // the way to get the status. That is a wait status, not a plain exit code, but 0 still means a
  // normal exit with code 0.
  const int rc = ::pclose(p.release());
  if (status != nullptr) *status = rc;
  return out;
}

// Entry order matters to the callers, which address entries by index: 0 manifest, 1 score, 2 the
// name outside ASCII, 3 the empty one.
Bytes written_zip(const core::LocalTime& when) {
  auto w = ZipWriter::create();
  EXPECT_TRUE(w);
  Bytes big(200'000);
  // The pattern repeats every 13 bytes, so it compresses well, and any byte can be worked out
  // again from its index.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>((i * 7) % 13);
  EXPECT_TRUE(w->add("manifest.json", bytes_of("{\"format\":1}"), when));
  EXPECT_TRUE(w->add("score.dat", big, when));
  EXPECT_TRUE(w->add("replay/\xc3\xa9t\xc3\xa9.rpy", bytes_of("r"), when));
  EXPECT_TRUE(w->add("empty", Bytes{}, when));
  // The refusal must leave the writer usable: finish() still succeeds below, and the reader finds
  // four entries.
  auto dup = w->add("score.dat", bytes_of("again"), when);
  EXPECT_FALSE(dup) << "a name already in the zip is refused";
  auto out = w->finish();
  EXPECT_TRUE(out) << out.error();
  return out ? *out : Bytes{};
}

TEST(ZipWriter, ReadsBackAndPassesTheZipTools) {
  const core::LocalTime when{2024, 3, 9, 17, 45, 31};
  const Bytes zip = written_zip(when);
  auto r = ZipReader::open(zip);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->entry_count(), 4u);
  EXPECT_EQ(r->name(0), "manifest.json");
  EXPECT_EQ(r->name(2), "replay/\xc3\xa9t\xc3\xa9.rpy");
  EXPECT_EQ(r->unix_mode(1), 0100644u);
  EXPECT_EQ(r->recorded_size(1), 200'000u);
  // The limit of 1,048,576 bytes is well above the 200,000 stored, so the whole entry comes back.
  auto score = r->read(1, 1 << 20);
  ASSERT_TRUE(score) << score.error();
  EXPECT_EQ(score->size(), 200'000u);
  EXPECT_EQ((*score)[13], (13 * 7) % 13);
  // An empty entry is a successful read of no bytes, not an error.
  EXPECT_EQ(r->read(3, 10).value(), Bytes{});

  TempDir dir("zipw");
  testing::write_file(dir / "w.zip", zip);
  const std::string path = (dir / "w.zip").string();
  int status = -1;
  const std::string test = run("unzip -t '" + path + "'", &status);
  EXPECT_EQ(status, 0) << test;
  EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
  // zipinfo: the entries in order, each a Deflate (normal) -rw-r--r-- file
  // dated with the given local time rounded down to two seconds.
  const std::string info = run("zipinfo -T '" + path + "'");
  std::size_t files = 0;
  // Stepping one past each match keeps find() from returning the same place forever.
  for (std::size_t at = 0; (at = info.find("-rw-r--r--", at)) != std::string::npos; ++at) ++files;
  EXPECT_EQ(files, 4u) << info;
  std::size_t defn = 0;
  for (std::size_t at = 0; (at = info.find(" defN ", at)) != std::string::npos; ++at) ++defn;
  EXPECT_EQ(defn, 4u) << info;
  // Zip times count seconds in steps of two: 31 is stored as 15 and read back as 30.
  EXPECT_NE(info.find("20240309.174530 manifest.json"), std::string::npos) << info;
  EXPECT_LT(info.find("manifest.json"), info.find("score.dat")) << info;
}

TEST(ZipWriter, AnEmptyZipIsTheEndRecordAlone) {
  auto w = ZipWriter::create();
  ASSERT_TRUE(w);
  auto out = w->finish();
  ASSERT_TRUE(out);
  auto r = ZipReader::open(*out);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->entry_count(), 0u);
  // finish() uses the writer up, so a second call fails even when nothing was ever added.
  EXPECT_FALSE(w->finish()) << "a spent writer";
}

// Entries made by the zip command line: a folder entry and a stored link.
TEST(ZipReader, TellsFoldersAndLinksFromTheRecordedMode) {
  TempDir dir("zipr");
  fs::create_directories(dir / "in" / "replay");
  testing::write_file(dir / "in" / "replay" / "a.rpy", bytes_of("aaaa"));
  fs::create_symlink("replay/a.rpy", dir / "in" / "l.rpy");
  int status = -1;
  // Changing into the folder keeps the recorded names relative. The -y option stores the link
  // itself; without it zip would follow the link and store a second regular file.
  const std::string out = run("cd '" + (dir / "in").string() + "' && zip -q -y -r ../t.zip replay l.rpy", &status);
  ASSERT_EQ(status, 0) << out;
  const Bytes zip = testing::read_file(dir / "t.zip");
  auto r = ZipReader::open(zip);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->entry_count(), 3u);
  EXPECT_EQ(r->name(0), "replay/");
  EXPECT_TRUE(r->is_folder(0));
  EXPECT_FALSE(r->is_link(0));
  EXPECT_FALSE(r->is_folder(1));
  EXPECT_FALSE(r->is_link(1));
  EXPECT_EQ(r->read(1, 4).value(), bytes_of("aaaa"));
  EXPECT_EQ(r->name(2), "l.rpy");
  EXPECT_TRUE(r->is_link(2));

  // Host 0 is MS-DOS, which records no Unix mode, so here the folder is recognised by the
  // backslash at the end of its name.
  RawZipEntry dos{.name = "back\\", .data = {}, .host = 0};
  const RawZipEntry raw[] = {dos};
  auto d = ZipReader::open(raw_zip(raw));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->is_folder(0));
  EXPECT_EQ(d->unix_mode(0), std::nullopt) << "no Unix mode from an MS-DOS host";
}

TEST(ZipReader, NamesThatAreNotUtf8ReadAsCodePage437) {
  // Byte 0x82 is é in code page 437 and becomes the two bytes C3 A9 in UTF-8. The second name has
  // its UTF-8 flag set and must pass through unchanged.
  const RawZipEntry raw[] = {{.name = "caf\x82.rpy", .data = bytes_of("x")},
                             {.name = "\xc3\xa9.rpy", .data = bytes_of("y"), .utf8 = true}};
  auto r = ZipReader::open(raw_zip(raw));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name(0), "caf\xc3\xa9.rpy");
  EXPECT_EQ(r->name(1), "\xc3\xa9.rpy");
}

// The reader believes no recorded size: it stops one byte past the limit.
TEST(ZipReader, ReadsStopOneBytePastTheLimitAndReportDamage) {
  Bytes real(5000, 'v');
  // Claims 10 bytes but unpacks to 5000, so a reader that relied on the recorded size would
  // misjudge it.
  RawZipEntry understated{.name = "velk.cfg", .data = real, .recorded_size = 10};
  RawZipEntry stored{.name = "s", .data = real, .deflate = false};
  RawZipEntry bad_crc{.name = "c", .data = bytes_of("hello"), .crc = 1234};
  RawZipEntry locked{.name = "e", .data = bytes_of("secret"), .encrypted = true};
  const RawZipEntry raw[] = {understated, stored, bad_crc, locked};
  const Bytes zip = raw_zip(raw);
  auto r = ZipReader::open(zip);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->recorded_size(0), 10u);
  auto over = r->read(0, 4096);
  ASSERT_TRUE(over) << over.error();
  // The extra byte lets a caller tell "too big" from "exactly at the limit": 4097 bytes for a
  // limit of 4096 means there is more, while the stored entry read with a limit of 5000 returns
  // just its 5000.
  EXPECT_EQ(over->size(), 4097u);
  EXPECT_EQ(r->read(1, 100).value().size(), 101u);
  EXPECT_EQ(r->read(1, 5000).value(), real);

  auto crc = r->read(2, 100);
  ASSERT_FALSE(crc);
  EXPECT_EQ(crc.error(), "CRC error");
  // Encryption is reported when the entry is opened, before any of its data is read.
  auto enc = r->open_entry(3);
  ASSERT_FALSE(enc);
  EXPECT_EQ(enc.error(), "No password provided");

  // Beginning with the letters PK is not enough to be accepted as an archive.
  auto junk = ZipReader::open(bytes_of("PK not really a zip at all"));
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error(), "Not a zip archive");
}

}  // namespace
}  // namespace velk::zip_archive_tests
