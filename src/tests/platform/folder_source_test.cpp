/*
 * Tests reading game files from a plain folder on disk: finding a name whatever its ASCII case,
 * listing, reading whole files or ranges, and opening an archive in place. A requested name is
 * first resolved to a path, then read, and a failure carries that path with the system's reason as
 * its cause. Each test builds its own temporary folder. The last one goes through the real archive
 * opener, so it also covers how the folder and the archive reader work together.
 */
#include "platform/folder_source.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velk/formats/content.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/memory_storage.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytes_of;
using testing::finish_read;
using testing::TempDir;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

void put(const TempDir& dir, std::string_view name, std::string_view text) {
  testing::write_file(dir / name, bytes_of(text));
}

// Polls the read until it is finished and counts the polls that were still pending. A folder
// answers at once, so the count must be 0 for failures as well as for data.
formats::StorageResult read(FolderSource& src, std::string_view name, std::optional<formats::ByteRange> range = {}) {
  auto r = src.read(name, range);
  int pending = 0;
  auto result = finish_read(*r, &pending);
  EXPECT_EQ(pending, 0) << "a folder read finishes at its first poll";
  return result;
}

TEST(ResolveFolderFile, MatchesAsciiCaseOnlyAndPrefersTheExactName) {
  TempDir dir;
  put(dir, "VELK.DAT", "upper");
  put(dir, "Th\xc3\x89me.wav", "e-acute");
  EXPECT_EQ(resolve_folder_file(dir.path(), "velk.dat"), dir / "VELK.DAT");
  EXPECT_EQ(resolve_folder_file(dir.path(), "VeLk.DaT"), dir / "VELK.DAT");
  // É and é differ outside ASCII: no match, the exact join comes back.
  EXPECT_EQ(resolve_folder_file(dir.path(), "th\xc3\xa9me.wav"), dir / "th\xc3\xa9me.wav");
  // The whole name has to match; a mere beginning of "VELK.DAT" does not. The path comes back
  // although nothing is there, which leaves it to the read to report the missing file.
  EXPECT_EQ(resolve_folder_file(dir.path(), "velk.da"), dir / "velk.da");
  EXPECT_EQ(resolve_folder_file(dir / "missing", "a"), dir / "missing/a");

  // Now two names differ only in case, and the exact one must win whichever the directory lists
  // first.
  put(dir, "velk.dat", "lower");
  EXPECT_EQ(resolve_folder_file(dir.path(), "velk.dat"), dir / "velk.dat");
}

TEST(FolderSource, ListsEntriesAsStoredWithLossyNames) {
  TempDir dir;
  put(dir, "VELK.DAT", "x");
  // The byte ff can never occur in UTF-8; the listing shows it as U+FFFD, the three bytes ef bf
  // bd.
  put(dir, "bad\xff.txt", "x");
  fs::create_directory(dir / "sub");
  FolderSource src(dir.path());
  EXPECT_THAT(src.list(), UnorderedElementsAre("VELK.DAT", "bad\xef\xbf\xbd.txt", "sub"));
  FolderSource missing(dir / "nope");
  EXPECT_TRUE(missing.list().empty());
}

TEST(FolderSource, ReadsWholeFilesAndRanges) {
  TempDir dir;
  put(dir, "VELK.DAT", "0123456789");
  FolderSource src(dir.path());
  EXPECT_EQ(read(src, "velk.dat").value(), bytes_of("0123456789"));

  struct Case {
    std::uint64_t offset, length;
    std::optional<std::string> bytes;  // none: fails
  };
  // The file has 10 bytes and a range may end at 10 at most: 10+0 is an empty read at the end, 8+3
  // ends at 11, and 11+0 already starts outside. In the last two cases a plain 64-bit sum would
  // wrap to 4 and to 1 and look as if it fitted.
  const Case cases[] = {
      {2, 3, "234"},
      {0, 10, "0123456789"},
      {10, 0, ""},
      {3, 0, ""},
      {8, 3, std::nullopt},
      {11, 0, std::nullopt},
      // Offset plus length overflows 64 bits: refused before any buffer is made.
      {5, ~std::uint64_t(0), std::nullopt},
      {~std::uint64_t(0), 2, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = read(src, "velk.dat", formats::ByteRange{c.offset, c.length});
    if (c.bytes) {
      ASSERT_TRUE(r) << c.offset << "+" << c.length << ": " << r.error().chain();
      EXPECT_EQ(*r, bytes_of(*c.bytes));
    } else {
      ASSERT_FALSE(r) << c.offset << "+" << c.length;
      // The error names the file found on disk, not the spelling that was asked for.
      EXPECT_EQ(r.error().display(), (dir / "VELK.DAT").string());
    }
  }
}

TEST(FolderSource, FailuresNameTheResolvedPathWithTheSystemCause) {
  TempDir dir;
  put(dir, "a.txt", "a");
  FolderSource src(dir.path());
  auto r = read(src, "missing.bin");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), (dir / "missing.bin").string());
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(r.error().cause()->display(), "No such file or directory");

  // The storage reads only inside its folder.
  fs::create_directories(dir / "game/sub");
  FolderSource game(dir / "game");
  // "../a.txt" does exist, so its failure is a refusal and not a missing file. The second name
  // climbs out through a real subfolder, and joining an absolute path would replace the folder
  // altogether.
  for (std::string_view name : {"../a.txt", "sub/../../a.txt", "/etc/hostname"}) {
    auto out = read(game, name);
    ASSERT_FALSE(out) << name;
    EXPECT_THAT(out.error().chain(), HasSubstr("not inside the game folder"));
  }
}

// The folder's archive is read in place, each member when it is read: a data
// file cut short on disk while the game runs fails the reads past the cut with
// the system's words, where touching a mapping there would fault. What the
// folder cannot open in place is not handed out (it is then read whole).
TEST(FolderSource, TheArchiveIsReadInPlaceAndAFileCutShortFailsOnlyItsLaterMembers) {
  TempDir dir;
  const std::vector<testing::ArchiveMember> members = {
      {"first.txt", bytes_of("the first member"), 0},
      {"second.bin", Bytes(5000, 9), 0},
  };
  testing::write_file(dir / "velk.dat", testing::write_archive(members));
  auto storage = std::make_shared<FolderSource>(dir.path());
  formats::OpenGameData open(storage);
  auto opened = open.poll();
  // One poll is enough because every read beneath it finishes at its first poll.
  ASSERT_TRUE(opened.has_value());
  ASSERT_TRUE(*opened) << opened->error().chain();
  const formats::ContentSource& source = **opened;
  const formats::ArchiveEntry* second = source.archive()->find("second.bin");
  ASSERT_NE(second, nullptr);
  // The cut falls four bytes into the second member's stored data, so the first member, which lies
  // before it, stays whole. The entry list was read at opening and still gives the old sizes.
  fs::resize_file(dir / "velk.dat", second->offset + 4);
  EXPECT_EQ(source.read("first.txt").value(), bytes_of("the first member"));
  const auto cut = source.read("second.bin");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().display(),
            "archive read failed: " + (dir / "velk.dat").string() + ": the file ends before the requested range");

  fs::create_directory(dir / "sub");
  for (std::string_view name : {"missing.dat", "sub", "../velk.dat"}) EXPECT_EQ(storage->open_file(name), nullptr) << name;
}

}  // namespace
}  // namespace velk
