/*
 * Runs the replay folder functions against files in temporary directories: listing, summaries,
 * both sort orders, the size bound on reading, name cleaning, free names, shown paths and copying.
 * The listing and sorting tests reduce their results to file names and compare those, so one check
 * covers both which entries are there and their order. Ties and damaged entries are tried on
 * summaries built in memory, where times and scores can be chosen freely. Failures are compared by
 * their text, because the functions return it for display.
 */
#include "records/replays.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "velk/testing/bytes.hpp"
#include "velk/testing/replay_writer.hpp"
#include "velk/testing/save_replays.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_of(const std::vector<ReplaySummary>& list) {
  std::vector<std::string> names;
  for (const ReplaySummary& s : list) names.push_back(s.file_name);
  return names;
}

// Seeks to the last byte and writes only that one, so a file of many megabytes is made without
// writing its content. The size must be at least 1, since size - 1 wraps around for 0.
void write_sparse(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  out.seekp(static_cast<std::streamoff>(size - 1));
  out.put('\0');
}

TEST(ReplayFolder, ListsRegularRpyFilesOnly) {
  testing::TempDir dir;
  for (const char* name : {"a.rpy", "B.RPY", "c.Rpy", "notes.txt", ".rpy", "x.rpy.rpy", "rpy", "y.rp"})
    testing::write_file(dir / name, testing::bytes_of("x"));
  // Both names fit the pattern, but neither a directory nor a symlink is listed, even when the
  // link leads to a regular file.
  fs::create_directory(dir / "x.rpy");
  fs::create_symlink(dir / "a.rpy", dir / "l.rpy");
  std::vector<std::string> names = names_of(scan_replay_folder(dir.path(), false));
  // Sorted by bytes here, so the check does not depend on the scan's own order; that puts "B.RPY"
  // before "a.rpy".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.RPY", "a.rpy", "c.Rpy", "x.rpy.rpy"}));
  EXPECT_TRUE(scan_replay_folder(dir / "missing", false).empty());
}

TEST(ReplayFolder, SummariesAndBothOrders) {
  testing::TempDir dir;
  testing::write_save_replays(dir.path());
  // The flag picks the order: false is newest first, true is highest score first. The damaged file
  // ends both lists, although its time is nine days later than that of vlk_02.rpy.
  const auto by_date = scan_replay_folder(dir.path(), false);
  EXPECT_EQ(names_of(by_date),
            (std::vector<std::string>{"practice_4a.rpy", "vlk_01.rpy", "odd_shot.rpy", "vlk_02.rpy", "broken.rpy"}));
  const auto by_score = scan_replay_folder(dir.path(), true);
  EXPECT_EQ(names_of(by_score),
            (std::vector<std::string>{"vlk_02.rpy", "odd_shot.rpy", "vlk_01.rpy", "practice_4a.rpy", "broken.rpy"}));

  const ReplaySummary& kim = by_score[0];
  EXPECT_EQ(kim.file_path, dir / "vlk_02.rpy");
  EXPECT_EQ(kim.modified, 1767225600u + 86400u);
  ASSERT_TRUE(kim.replay_info);
  const ReplayListInfo want{.last_stage = 7, .date_text = "02/11", .player_name = "KIM", .score = 98765430,
                            .slowdown = 12.25f, .practice = false, .shot_type = 7, .difficulty = 3};
  EXPECT_EQ(*kim.replay_info, want);
  EXPECT_TRUE(by_date[0].replay_info->practice);
  EXPECT_EQ(by_date[0].replay_info->player_name, "");
  EXPECT_EQ(by_score[1].replay_info->shot_type, 12);
  EXPECT_EQ(by_score[1].replay_info->last_stage, 8);
  EXPECT_TRUE(by_date[4].damaged());
  EXPECT_EQ(by_date[4].modified, 1767225600u + 10 * 86400u);  // kept although the file is damaged
}

TEST(ReplayFolder, OrderTiesAndDamagedEntries) {
  // Without a score the entry has no replay_info, which is how a damaged file reaches the sort.
  auto entry = [](std::string name, std::uint64_t modified, std::optional<std::uint64_t> score) {
    ReplaySummary s;
    s.file_name = std::move(name);
    s.modified = modified;
    if (score) {
      s.replay_info.emplace();
      s.replay_info->score = *score;
    }
    return s;
  };
  std::vector<ReplaySummary> list{entry("zz", 9, std::nullopt), entry("b", 5, 100), entry("a", 5, 100),
                                  entry("B", 1, 300), entry("aa", 5, 100), entry("y", 9, std::nullopt)};
  // 300 leads. The three entries at 100 also share the time 5, so their names decide: a, aa, b.
  // The two damaged ones follow, again by name.
  sort_replays(list, true);
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"B", "a", "aa", "b", "y", "zz"}));
  // By date the entries at time 5 come before B at time 1, while the damaged ones stay last in
  // spite of their time 9.
  sort_replays(list, false);
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"a", "aa", "b", "B", "y", "zz"}));
  // Non-ASCII bytes sort after ASCII ones.
  EXPECT_TRUE(compare_replays(entry("z", 0, 1), entry("\xC3\xA9", 0, 1), true) < 0);
}

TEST(ReplayFolder, BoundedRead) {
  testing::TempDir dir;
  write_sparse(dir / "big.rpy", REPLAY_FILE_LIMIT + 1);
  auto big = read_replay_bytes(dir / "big.rpy");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "larger than 16 MiB");
  // An oversized file becomes a damaged entry and stays in the list, so the player still sees it.
  EXPECT_TRUE(read_replay_summary(dir / "big.rpy").damaged());
  EXPECT_EQ(names_of(scan_replay_folder(dir.path(), false)), std::vector<std::string>{"big.rpy"});

  // The limit itself is allowed; only the byte beyond it is refused.
  write_sparse(dir / "limit.rpy", REPLAY_FILE_LIMIT);
  auto limit = read_replay_bytes(dir / "limit.rpy");
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->size(), REPLAY_FILE_LIMIT);

  auto missing = read_replay_bytes(dir / "none.rpy");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(ReplayFolder, SafeFileNames) {
  // Each character outside the allowed set becomes one underscore, counted by character and not by
  // byte: "é" takes two bytes but gives a single "_". Leading dots go, an empty stem turns into
  // "replay", the extension ends up in lower case, and 60 letters are cut to 52.
  const std::pair<std::string, std::string> names[] = {
      {"My Replay.RPY", "My_Replay.rpy"}, {"..rpy", "replay.rpy"}, {".rpy", "replay.rpy"},
      {"a.b c.rpy", "a.b_c.rpy"}, {"..hidden.rpy", "hidden.rpy"}, {"a.b.c", "a.b.c.rpy"},
      {"y\\z.rpy", "y_z.rpy"}, {"été.rpy", "_t_.rpy"}, {"灯籠", "__.rpy"}, {"", "replay.rpy"},
      {std::string(60, 'a'), std::string(52, 'a') + ".rpy"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(rpy_file_name(in), out) << in;
}

TEST(ReplayFolder, FreeNames) {
  testing::TempDir dir;
  for (const char* name : {"run.RPY", "run_2.rpy", "ÉTÉ.rpy"}) testing::write_file(dir / name, testing::bytes_of("x"));
  // Case is ignored when looking for a clash: "Run.rpy" meets run.RPY and "Run_2.rpy" meets
  // run_2.rpy, so 3 is the first free number. The result keeps the spelling that was asked for.
  EXPECT_EQ(unique_rpy_name(dir.path(), "Run.rpy"), "Run_3.rpy");
  EXPECT_EQ(unique_rpy_name(dir.path(), "été.rpy"), "été_2.rpy");  // Unicode lower case
  EXPECT_EQ(unique_rpy_name(dir.path(), "other.rpy"), "other.rpy");
  EXPECT_EQ(unique_rpy_name(dir / "missing", "run.rpy"), "run.rpy");
}

TEST(ReplayFolder, DisplayPath) {
  // The home folder is only replaced at a path boundary, so /home/kim must leave /home/kimber
  // alone.
  struct Case {
    const char* home;
    const char* path;
    const char* shown;
  } cases[] = {
      {"/home/kim", "/home/kim/replay", "~/replay"},
      {"/home/kim", "/home/kimber/replay", "/home/kimber/replay"},
      {"/home/kim", "/home/kim", "~"},
      {"/home/kim/", "/home/kim/replay", "~/replay"},  // the trailing "/" of HOME is ignored
      {"/", "/srv/replay", "/srv/replay"},            // HOME "/" shortens nothing
      {"", "/home/kim/replay", "/home/kim/replay"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_path(c.path, c.home), c.shown) << c.home << " " << c.path;
}

TEST(ReplayFolder, CopyIntoAFolder) {
  testing::TempDir src, dst;
  const fs::path source = src / "My Run.rpy";
  const testing::Bytes bytes = testing::sample_replay_file();
  testing::write_file(source, bytes);
  ::chmod(source.c_str(), 0640);

  auto first = copy_replay_into(source, dst.path());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, dst / "My_Run.rpy");
  EXPECT_EQ(testing::read_file(*first), bytes);
  struct stat st{};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which the copy takes over from
  // its source.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // The name is taken now: the copy moves on, and into its own folder alike.
  auto second = copy_replay_into(source, dst.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, dst / "My_Run_2.rpy");
  testing::write_file(src / "a.rpy", bytes);
  // The source itself holds the name a.rpy in this folder, so the copy is numbered instead of
  // overwriting it.
  auto own = copy_replay_into(src / "a.rpy", src.path());
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, src / "a_2.rpy");

  auto no_folder = copy_replay_into(source, dst / "missing");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), display_path(dst / "missing" / "My_Run.rpy") + ": No such file or directory (os error 2)");
  auto not_file = copy_replay_into(src.path(), dst.path());
  ASSERT_FALSE(not_file);
  EXPECT_NE(not_file.error().find(": the source path is neither a regular file nor a symlink to a regular file"),
            std::string::npos);
  auto no_source = copy_replay_into(src / "gone.rpy", dst.path());
  ASSERT_FALSE(no_source);
  EXPECT_FALSE(fs::exists(dst / "gone.rpy"));
  // Just the two successful copies are left: none of the failed calls leaves a partial or
  // temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dst.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace velk
