/*
 * Exercises the base helpers through their results: byte reading, text decoding and quoting,
 * numeric casts, log filtering, the panic exit, and file reading, writing and mapping. The
 * file-system tests each work in a folder under the system's temporary directory, named with a
 * prefix of the test's own and the process id, so two running copies do not meet. They remove that
 * folder both first and last, because a failed ASSERT leaves the test before the final removal.
 * The log filter and record hook outlive a single call, so the tests that set them put them back
 * before returning.
 */
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "velk/base/byte_reader.hpp"
#include "velk/base/cast.hpp"
#include "velk/base/file.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/base/text.hpp"

namespace velk::base {
namespace {

TEST(ByteReader, ReadsLittleEndianAndReportsWhereAShortReadStarted) {
  const std::vector<std::uint8_t> data{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  ByteReader r(data);
  // The first byte is the lowest: 0x01, 0x02 read as 0x0201. The two reads take 2 + 4 bytes, so
  // the cursor stands at 6, the end of the data, when u8 is tried.
  EXPECT_EQ(*r.u16(), 0x0201);
  EXPECT_EQ(*r.u32(), 0x06050403u);
  auto past = r.u8();
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().at, 6u);
  // Starting at 4 leaves two bytes for a four-byte read. The error carries 4, where the read
  // began, not 6, where the data ran out.
  ByteReader r2(data, 4);
  auto short_read = r2.u32();
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error(), Truncated{4});
  EXPECT_EQ(r2.pos(), 4u);  // a failed read does not move the cursor
  // A bounds check that adds would wrap here: 4 + (2^64 - 1) is 3 in 64 bits, which looks in
  // range. The skip of 3 is one more than what is left, and the skip of 2 reaches the end only if
  // none of the failures moved the cursor.
  EXPECT_FALSE(r2.bytes(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_FALSE(r2.skip(3));
  EXPECT_TRUE(r2.skip(2));
  EXPECT_TRUE(r2.at_end());
}

TEST(Truncated, DisplaysTheOffsetInLowerCaseHex) {
  EXPECT_EQ(Truncated{0}.display(), "read past end at 0x0");
  // The display form is hexadecimal (28 is 0x1c), while the diagnostic form keeps the offset in
  // decimal.
  EXPECT_EQ(Truncated{28}.display(), "read past end at 0x1c");
  EXPECT_EQ(Truncated{28}.diagnostic(), "Truncated { at: 28 }");
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubsequenceWithOneReplacement) {
  // The UTF-8 encoding of U+FFFD, the replacement character.
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"abc", "abc"},
      {"\xC3\xA9", "\xC3\xA9"},                     // é
      {"\xE3\x81\x82", "\xE3\x81\x82"},             // あ
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},     // an emoji
      {"a\x80" "b", "a" + R + "b"},                 // lone continuation byte
      {"\xE3\x81", R},                              // truncated 3-byte sequence: one replacement
      {"\xE3\x81" "a", R + "a"},
      {"\xF0\x9F\x98", R},                          // truncated 4-byte sequence
      {"\xC0\xAF", R + R},                          // overlong lead byte never starts a sequence
      {"\xED\xA0\x80", R + R + R},                  // a surrogate: 0xED then two stray bytes
      {"\xF4\x90\x80\x80", R + R + R + R},          // above U+10FFFF
      {"\xFF", R},
      {"\x82\xA0", R + R},                          // Shift-JIS bytes read as UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(std::string_view(c.in)), c.out) << c.in;
    // Valid text must come through unchanged and invalid text must not, so comparing input with
    // expected output gives the expected validity without another column in the table.
    EXPECT_EQ(is_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(AsciiLower, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Stage01.ECL"), "stage01.ecl");
  // The two bytes are a capital letter outside ASCII and stay as they are; only the X after them
  // is folded.
  EXPECT_EQ(ascii_lower("\xC3\x89X"), "\xC3\x89x");
  EXPECT_TRUE(ascii_iequals("TITLE.anm", "title.ANM"));
  EXPECT_FALSE(ascii_iequals("a", "ab"));
}

// A NUL stays visible and ends nothing; UTF-8 text passes through untouched.
TEST(Quoted, EscapesQuotesBackslashesAndControlCharactersOnly) {
  // Views rather than C strings, since one input holds a NUL: it is built with an explicit length
  // of 3, as a plain literal would stop after the x. Control characters without a short escape
  // come out as lower-case hex with no leading zeros, and bytes from 0x80 up pass through, even a
  // lone 0xFF.
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", "\"\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {std::string_view("x\0y", 3), "\"x\\0y\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"\xE6\x97\xA5 \xFF", "\"\xE6\x97\xA5 \xFF\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted(c.in), c.out) << c.out;
}

TEST(SaturatingCast, ClampsOutOfRangeAndMapsNanToZero) {
  // In range, the fraction is dropped toward zero, so 1.9 gives 1 and -1.9 gives -1 rather than
  // -2.
  EXPECT_EQ(saturating_cast<std::int32_t>(1.9f), 1);
  EXPECT_EQ(saturating_cast<std::int32_t>(-1.9f), -1);
  EXPECT_EQ(saturating_cast<std::int32_t>(3e9f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturating_cast<std::int32_t>(-3e9f), std::numeric_limits<std::int32_t>::min());
  // The edge case of the upper bound: the largest int32, 2147483647, has no exact float and rounds
  // to 2147483648.0f. A test for "greater than the maximum" made in float would let this value
  // through to a cast with undefined behaviour.
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483648.0f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturating_cast<std::int32_t>(std::nanf("")), 0);
  EXPECT_EQ(saturating_cast<std::int32_t>(-INFINITY), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturating_cast<std::uint8_t>(300.0), 255);
  EXPECT_EQ(saturating_cast<std::uint8_t>(-1.0), 0);
  EXPECT_EQ(saturating_cast<std::int64_t>(1e30), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(wrapping_add<std::int32_t>(std::numeric_limits<std::int32_t>::max(), 1), std::numeric_limits<std::int32_t>::min());
  // The minimum has no positive counterpart in 32 bits, so wrapping negation gives it back.
  EXPECT_EQ(wrapping_neg<std::int32_t>(std::numeric_limits<std::int32_t>::min()), std::numeric_limits<std::int32_t>::min());
  // The third argument is the cap: 999990 + 20 is 1000010, which is held at 999999 although it is
  // far below the type's own maximum.
  EXPECT_EQ(saturating_add<std::uint32_t>(999'990, 20, 999'999), 999'999u);
  EXPECT_EQ(clamp_cast<std::int16_t>(100000), 32767);
}

TEST(LogFilter, LongestTargetPrefixWinsAtModuleBoundaries) {
  // The bare "warn" is the level for targets that no named entry covers. velk_core::eclvm::flow
  // lies below both velk_core and velk_core::eclvm, and the longer entry decides, so it gets trace
  // while velk_core::gamemgr stays at debug.
  log::set_filter("warn,velk_core=debug,velk_core::eclvm=trace,velk::app=off");
  EXPECT_FALSE(log::enabled(log::Level::Info, "velk_render::gfx"));
  EXPECT_TRUE(log::enabled(log::Level::Warn, "velk_render::gfx"));
  EXPECT_TRUE(log::enabled(log::Level::Debug, "velk_core::gamemgr"));
  EXPECT_FALSE(log::enabled(log::Level::Trace, "velk_core::gamemgr"));
  EXPECT_TRUE(log::enabled(log::Level::Trace, "velk_core::eclvm::flow"));
  EXPECT_FALSE(log::enabled(log::Level::Debug, "velk_corex"));  // not below velk_core
  // "off" hides even errors of its target.
  EXPECT_FALSE(log::enabled(log::Level::Error, "velk::app"));
  // An empty filter means info and above for every target. It also clears the settings above, so
  // that later tests in the process do not inherit them.
  log::set_filter("");
  EXPECT_TRUE(log::enabled(log::Level::Info, "anything"));
  EXPECT_FALSE(log::enabled(log::Level::Debug, "anything"));
}

TEST(LogRecordHook, ReceivesWarningsEvenWhenTheConsoleFilterHidesThem) {
  std::vector<std::string> seen;
  // With the console filter off, whatever arrives in the list came through the hook alone.
  log::set_filter("off");
  log::set_record_hook([&](log::Level level, std::string_view target, std::string_view msg) {
    seen.push_back(std::string(log::level_name(level)) + " " + std::string(target) + ": " + std::string(msg));
  });
  // The hook gets the finished message: the placeholder is already filled with 3 when the text is
  // recorded.
  log::warn("velk_core::gamemgr", "bad stage {}", 3);
  log::error("velk::app", "lost");
  log::info("velk::app", "not recorded");
  // The hook holds the local list by reference, so it has to be removed before the list goes out
  // of scope; a later warning would otherwise write to a dead object.
  log::set_record_hook({});
  log::set_filter("");
  EXPECT_EQ(seen, (std::vector<std::string>{"warn velk_core::gamemgr: bad stage 3", "error velk::app: lost"}));
}

TEST(PanicDeathTest, RunsTheHookOnceAndExitsWith101) {
  // The statement runs in a child process, so neither the exit nor the installed hook touches the
  // test process. The child's stderr is matched as a regular expression, hence the escaped
  // brackets. The hook prints with an explicit length because a string_view need not end in a NUL.
  EXPECT_EXIT(
      {
        set_panic_hook([](std::string_view m, const PanicLocation&) { std::fprintf(stderr, "hook saw [%.*s]\n", int(m.size()), m.data()); });
        panic("no player in this Sys");
      },
      testing::ExitedWithCode(101), "hook saw \\[no player in this Sys\\]");
}

TEST(WriteFileSynced, ReplacesTheFileAndFollowsASymlinkToItsTarget) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velk-base-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "real");
  ASSERT_TRUE(write_file_synced(dir / "real" / "port.cfg", std::string_view("old")));
  // The link lives in a different folder from its target, so a write that simply renamed a new
  // file over the given path would replace the link and leave the old text in "real".
  fs::create_symlink(dir / "real" / "port.cfg", dir / "port.cfg");
  ASSERT_TRUE(write_file_synced(dir / "port.cfg", std::string_view("new")));
  EXPECT_TRUE(fs::is_symlink(dir / "port.cfg"));
  auto back = read_file(dir / "real" / "port.cfg");
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), "new");
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir / "real")) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary left behind
  auto missing = read_file(dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  fs::remove_all(dir);
}

// A new user's first save: the folders of the path do not exist yet.
TEST(WriteFileSynced, MakesTheMissingFoldersButNotThroughAFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velk-base-folders-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_TRUE(write_file_synced(dir / ".config" / "velk" / "port.cfg", std::string_view("scale = 2\n")));
  auto back = read_file(dir / ".config" / "velk" / "port.cfg");
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), "scale = 2\n");

  // A regular file standing where the paths below need a folder. One path puts the file directly
  // under it, the other asks for a further folder in between; both must give the same error.
  ASSERT_TRUE(write_file_synced(dir / "plain", std::string_view("x")));
  for (const fs::path& blocked : {dir / "plain" / "port.cfg", dir / "plain" / "sub" / "port.cfg"}) {
    auto r = write_file_synced(blocked, std::string_view("x"));
    ASSERT_FALSE(r) << blocked;
    EXPECT_EQ(r.error().code, ENOTDIR) << blocked;
    EXPECT_NE(r.error().display().find("Not a directory"), std::string::npos) << r.error().display();
    // The number in the text is the platform's ENOTDIR, 20 on Linux.
    EXPECT_EQ(r.error().system_text(), "Not a directory (os error 20)");
  }
  EXPECT_TRUE(fs::is_regular_file(dir / "plain"));
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2u);  // .config and plain: nothing else was written
  fs::remove_all(dir);
}

// Backups are written under names that must never destroy an older file.
TEST(WriteFileNew, WritesOnlyUnderAFreeName) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velk-base-new-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const std::string_view first = "first";
  // Views the text as bytes without copying it. The result is valid only as long as the text,
  // which holds here because the arguments are views of literals.
  const auto bytes = [](std::string_view t) {
    return std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
  };
  ASSERT_TRUE(write_file_new(dir / "sub" / "b.zip", bytes(first)));
  auto again = write_file_new(dir / "sub" / "b.zip", bytes("second"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, EEXIST);
  // The link's target does not exist, so a check that follows links would call the name free. The
  // name is taken all the same, and the write must fail.
  fs::create_symlink("nowhere", dir / "sub" / "dangling");
  EXPECT_FALSE(write_file_new(dir / "sub" / "dangling", bytes("x")));
  auto back = read_file(dir / "sub" / "b.zip");
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), "first");
  // The iteration lists a link as an entry of its own, so the two are b.zip and the dangling link.
  // A temporary from either refused write would raise the count.
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir / "sub")) ++entries;
  EXPECT_EQ(entries, 2u) << "no temporary left behind";
  fs::remove_all(dir);
}

// Writes stopped part way leave ".NAME.tmp-XXXXXXXX" behind. A successful
// write of NAME removes its own ones older than a minute; the sweep of the
// whole folder takes any name of exactly that pattern past the given age.
TEST(WriteLeftovers, OnlyOldOnesOfExactlyThePatternGo) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velk-base-leftovers-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / ".score.dat.tmp-0000000f");  // a folder of the name stays
  // Creates a file, then sets its time back. The unnamed stream is destroyed at the end of its
  // statement, so the file is written and closed first; a later flush would bring the time back to
  // now.
  const auto age = [&](std::string_view name, std::chrono::seconds by) {
    std::ofstream(dir / name) << "x";
    fs::last_write_time(dir / name, fs::file_time_type::clock::now() - by);
  };
  const std::chrono::hours two_days{48};
  const std::chrono::minutes two_minutes{2};
  age(".score.dat.tmp-0a1b2c3d", two_minutes);   // old enough after a write
  age(".score.dat.tmp-11111111", std::chrono::seconds(5));  // may be another copy's write
  age(".vlk_01.rpy.tmp-deadbeef", two_minutes);   // another file's
  age(".vlk_02.rpy.tmp-deadbeef", two_days);
  // Each name breaks the pattern in one way: no temporary part, upper-case digits, seven digits,
  // nine digits, no leading dot, no hyphen, an empty NAME. All are two days old, so their age
  // cannot be what saves them.
  for (std::string_view unrelated : {".hidden", ".score.dat.tmp-0A1B2C3D", ".score.dat.tmp-0a1b2c3", ".score.dat.tmp-0a1b2c3de",
                                     "score.dat.tmp-0a1b2c3d", ".score.dat.tmp0a1b2c3d", "..tmp-0a1b2c3d"})
    age(unrelated, two_days);

  EXPECT_TRUE(is_write_leftover(".score.dat.tmp-0a1b2c3d", "score.dat"));
  // The whole name has to match, not its tail: "core.dat" ends "score.dat", and the next case has
  // something extra in front.
  EXPECT_FALSE(is_write_leftover(".score.dat.tmp-0a1b2c3d", "core.dat"));
  EXPECT_FALSE(is_write_leftover(".x.score.dat.tmp-0a1b2c3d", "score.dat"));

  // This write does the first clean-up. Of the two leftovers of score.dat only the two-minute one
  // goes, and the equally old one of another file stays.
  ASSERT_TRUE(write_file_synced(dir / "score.dat", std::string_view("new")));
  EXPECT_FALSE(fs::exists(dir / ".score.dat.tmp-0a1b2c3d"));
  EXPECT_TRUE(fs::exists(dir / ".score.dat.tmp-11111111"));
  EXPECT_TRUE(fs::exists(dir / ".vlk_01.rpy.tmp-deadbeef"));

  // Only .vlk_02 is counted: the two-minute leftover of score.dat went with the write above, and
  // the remaining names are too young or do not fit the pattern.
  EXPECT_EQ(remove_write_leftovers(dir, LEFTOVER_AT_START), 1u);
  EXPECT_FALSE(fs::exists(dir / ".vlk_02.rpy.tmp-deadbeef"));
  EXPECT_TRUE(fs::exists(dir / ".vlk_01.rpy.tmp-deadbeef")) << "younger than a day";
  std::set<std::string> left;
  for (auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"..tmp-0a1b2c3d", ".hidden", ".score.dat.tmp-0A1B2C3D",
                                            ".score.dat.tmp-0a1b2c3", ".score.dat.tmp-0a1b2c3de",
                                            ".score.dat.tmp-0000000f", ".score.dat.tmp-11111111",
                                            ".score.dat.tmp0a1b2c3d", ".vlk_01.rpy.tmp-deadbeef", "score.dat",
                                            "score.dat.tmp-0a1b2c3d"}));
  // A folder that does not exist counts as nothing removed, not as a failure.
  EXPECT_EQ(remove_write_leftovers(dir / "absent", std::chrono::seconds(0)), 0u);
  fs::remove_all(dir);
}

TEST(ReadRegularFile, RefusesFifosAndFoldersAndHoldsTheCap) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velk-base-reg-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // An ordinary blocking open of a FIFO for reading waits until a writer appears. None ever does
  // here, so the refusal must also come without waiting.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  for (const fs::path& p : {dir / "fifo", dir}) {
    auto r = read_regular_file(p, 100);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().system_text(), "not a regular file") << p;
  }
  ASSERT_TRUE(write_file_synced(dir / "f", std::string_view("12345")));
  // The cap is inclusive: five bytes pass with a cap of 5 and fail with EFBIG at 4, with no
  // shortened result.
  EXPECT_EQ(read_regular_file(dir / "f", 5).value().size(), 5u);
  auto big = read_regular_file(dir / "f", 4);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code, EFBIG);
  auto missing = read_regular_file(dir / "none", 4);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().system_text(), "No such file or directory (os error 2)");
  fs::remove_all(dir);
}

TEST(MappedFile, MapsARegularFileAndRefusesTheRest) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velk-base-map-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_TRUE(write_file_synced(dir / "f", std::string_view("12345")));
  // mmap refuses a length of zero, so an empty file is a case of its own: it must open and give an
  // empty view.
  ASSERT_TRUE(write_file_synced(dir / "empty", std::string_view("")));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  {
    auto m = MappedFile::open(dir / "f");
    ASSERT_TRUE(m);
    // The moved-from object still exists inside the result and is destroyed at the end of this
    // block along with the new owner, so it must have given up the mapping, or it would be
    // released twice.
    MappedFile moved(std::move(*m));  // the mapping goes with the move, once
    EXPECT_TRUE(m->bytes().empty());
    EXPECT_EQ(std::string(moved.bytes().begin(), moved.bytes().end()), "12345");
    auto empty = MappedFile::open(dir / "empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->bytes().empty());
  }
  for (const fs::path& p : {dir / "fifo", dir}) {
    auto r = MappedFile::open(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().system_text(), "not a regular file") << p;
  }
  auto missing = MappedFile::open(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  fs::remove_all(dir);
}

// A mapped file cut short reads zeros past the cut instead of ending the
// process; the bytes before the cut stay the file's.
TEST(MappedFile, AFileCutShortReadsZerosPastTheCut) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velk-base-cut-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The page size is asked for at run time because the system treats a shortened mapping page by
  // page: touching a page that lies wholly past the end of the file raises SIGBUS.
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::string text(3 * page + 10, 'x');
  ASSERT_TRUE(write_file_synced(dir / "f", std::string_view(text)));
  auto m = MappedFile::open(dir / "f");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->path(), (dir / "f").string());
  // Reads this page before the cut, so the later zero shows that a page already used once changes
  // too.
  EXPECT_EQ(m->bytes()[2 * page], 'x');
  EXPECT_FALSE(m->cut_short());
  // Cuts at a page boundary: page - 1 is now the file's last byte, while 2 * page and the final
  // byte, at 3 * page + 9, lie on pages wholly past the end.
  ASSERT_EQ(::truncate((dir / "f").c_str(), static_cast<off_t>(page)), 0);
  EXPECT_EQ(m->bytes()[page - 1], 'x');
  EXPECT_EQ(m->bytes()[2 * page], 0);
  EXPECT_EQ(m->bytes().back(), 0);
  EXPECT_TRUE(m->cut_short());
  fs::remove_all(dir);
}

// Reads come from the file as it is at the read: a file cut short after
// opening reads short (an error, not a fault) while size() keeps the size it
// was opened with; the open refuses what is not a regular file.
TEST(RandomAccessFile, ReadsPartsOfTheFileAsItIsNow) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velk-base-ra-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_TRUE(write_file_synced(dir / "f", std::string_view("0123456789")));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  auto opened = RandomAccessFile::open(dir / "f");
  ASSERT_TRUE(opened) << opened.error().display();
  RandomAccessFile file(std::move(*opened));
  EXPECT_EQ(file.size(), 10u);
  // Gives the text read, or nothing on failure. Each failure is also checked for its message, so a
  // nullopt below stands for that one error.
  const auto read = [&](std::uint64_t offset, std::size_t n) -> std::optional<std::string> {
    std::string out(n, '\0');
    auto r = file.read_at(offset, std::span(reinterpret_cast<std::uint8_t*>(out.data()), n));
    if (!r) {
      EXPECT_EQ(r.error().system_text(), "the file ends before the requested range");
      return std::nullopt;
    }
    return out;
  };
  EXPECT_EQ(read(2, 3), "234");
  // A read of no bytes exactly at the end is in range; 8 + 3 = 11 on the next line is not.
  EXPECT_EQ(read(10, 0), "");
  EXPECT_EQ(read(8, 3), std::nullopt);
  // The offset is 2^64 - 2, and adding 4 wraps to 2, which would look like a range inside the
  // file.
  EXPECT_EQ(read(~std::uint64_t(0) - 1, 4), std::nullopt) << "past the largest offset";
  fs::resize_file(dir / "f", 4);
  EXPECT_EQ(read(0, 4), "0123");
  // The range ends at 5, within the ten bytes seen at opening but past the four that are left.
  EXPECT_EQ(read(2, 3), std::nullopt) << "cut short after opening";
  EXPECT_EQ(file.size(), 10u) << "the size it was opened with";

  for (const fs::path& p : {dir / "fifo", dir}) {
    auto r = RandomAccessFile::open(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().system_text(), "not a regular file") << p;
  }
  EXPECT_TRUE(RandomAccessFile::open(dir / "none").error().not_found());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velk::base
