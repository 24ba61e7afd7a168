#include "velk/sorpatcher/build.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

#include "velk/base/file.hpp"
#include "velk/base/text.hpp"
#include "velk/output/text_ref.hpp"
#include "velk/sorpatcher/repo.hpp"
#include "velk/sorpatcher/site.hpp"
#include "velk/testing/font_writer.hpp"

namespace velk::sorpatcher::build_tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void set_mtime(const fs::path& p, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

class BuildTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(root); }
  void put(const fs::path& rel, std::string_view text) {
    ASSERT_TRUE(base::write_file_synced(root / rel, base::as_bytes(text)));
  }
  void put(const fs::path& rel, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(base::write_file_synced(root / rel, bytes));
  }
  ImportInput input(std::vector<fs::path> dirs) {
    ImportInput in;
    in.id = "lang_de";
    in.title = "Deutsch";
    for (const fs::path& d : dirs) in.patch_dirs.push_back(root / d);
    in.target = root / "pack";
    in.status = [this](std::string_view s) { statuses.emplace_back(s); };
    return in;
  }
  fs::path root = fs::temp_directory_path() / ("velk-build-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::vector<std::string> statuses;
};

TEST(SourceLineValue, FirstMatchingLineOnly) {
  EXPECT_EQ(source_line_value("url X\r\nretrieved 2026-01-02 03:04 UTC\n", "url "), "X");
  EXPECT_EQ(source_line_value("url X\r\nretrieved 2026-01-02 03:04 UTC\n", "retrieved "), "2026-01-02 03:04 UTC");
  EXPECT_EQ(source_line_value("url\nurl  Y ", "url "), "Y");  // "url" alone lacks the space
  EXPECT_EQ(source_line_value("url    \nurl Z", "url "), "");  // the first match counts, even empty
  EXPECT_EQ(source_line_value("", "url "), "");
}

TEST(UtcDate, WholeRange) {
  EXPECT_EQ(utc_date(0), "1970-01-01");
  EXPECT_EQ(utc_date(-1), "1969-12-31");
  EXPECT_EQ(utc_date(1'741'046'400), "2025-03-04");
  EXPECT_EQ(utc_date(253'402'207'200), "9999-12-30");
  EXPECT_EQ(utc_date(-377'705'023'201), "-9999-01-02");
}

TEST_F(BuildTest, StackJsonMergesLaterFoldersKeyByKey) {
  put("a/stringdefs.js", R"({"x": 1, "o": {"k": 1, "m": 1}, "arr": [1], "only_a": true})");
  put("b/stringdefs.js", "\xEF\xBB\xBF" R"({"x": 2, "o": {"k": 2}, "arr": {"now": "object"}})");
  const std::vector<fs::path> dirs = {root / "a", root / "none", root / "b"};
  auto merged = load_stack_json(dirs, "stringdefs.js");
  ASSERT_TRUE(merged) << merged.error().chain();
  ASSERT_TRUE(*merged);
  EXPECT_EQ(**merged, json::parse(R"({"x": 2, "o": {"k": 2, "m": 1}, "arr": {"now": "object"}, "only_a": true})"));
  auto missing = load_stack_json(dirs, "themes.js");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  put("b/themes.js", "[1]");
  EXPECT_EQ(load_stack_json(dirs, "themes.js").error().chain(), (root / "b/themes.js").string() + ": not a JSON object");
  put("b/themes.js", "{");
  EXPECT_TRUE(load_stack_json(dirs, "themes.js").error().chain().starts_with((root / "b/themes.js").string() + ": "));

  std::string big = "{\"a\": \"" + std::string(PATCH_JSON_LIMIT - 9, 'x') + "\"}";
  ASSERT_EQ(big.size(), PATCH_JSON_LIMIT);
  put("a/velk/spells.js", big);
  EXPECT_TRUE(load_stack_json(dirs, "velk/spells.js"));
  put("a/velk/spells.js", big + " ");
  EXPECT_EQ(load_stack_json(dirs, "velk/spells.js").error().chain(), (root / "a/velk/spells.js").string() + ": too large");
}

TEST_F(BuildTest, NewestFileDateWalksWithoutFollowingFolderLinks) {
  fs::create_directories(root / "empty/sub/deeper");
  EXPECT_EQ(newest_file_date(root / "empty"), "1970-01-01");
  put("tree/a.txt", "a");
  put("tree/sub/b.txt", "b");
  put("elsewhere/late.txt", "c");
  set_mtime(root / "tree/a.txt", 1'000);
  set_mtime(root / "tree/sub/b.txt", 1'741'046'400 + 3600);  // 2025-03-04, 01:00 UTC
  set_mtime(root / "elsewhere/late.txt", 1'900'000'000);
  set_mtime(root / "elsewhere", 2'000);  // the link counts with its folder's own time, not its files'
  fs::create_directory_symlink(root / "elsewhere", root / "tree/link");
  EXPECT_EQ(newest_file_date(root / "tree"), "2025-03-04");
}

TEST_F(BuildTest, EmptyStackFailsBeforeAnythingIsWritten) {
  auto r = import_patch_stack(input({}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "no text layer");
  EXPECT_TRUE(statuses.empty());
  EXPECT_FALSE(fs::exists(root / "pack"));
}

TEST_F(BuildTest, WritesThePackFromLocalFolders) {
  put("base/files.js", R"({"stringdefs.js": 1})");
  put("base/SOURCE.txt", "url https://srv/lang_de/\nretrieved 2026-01-02 03:04 UTC\n");
  put("base/stringdefs.js", R"({"pallen Key Shot": "Schie\u00dfen \"a\" \u00e9", "pallen Key Bomb": "Bombe\u0001"})");
  put("mid/stringdefs.js", R"({"pallen Key Shot": "overwritten"})");
  put("mid/velk/data/title/logo.png", std::vector<std::uint8_t>{1, 2, 3});  // not a picture
  auto font = [](char32_t c) {
    return testing::write_truetype(testing::TestFont::boxes(1000, {{c, 500}}));
  };
  put("base/fonts/Noto Sans.ttf", font(U'a'));
  put("base/\xC3\x9C" "ber.otf", font(U'\u00e9'));
  ImportInput in = input({"low", "mid", "base"});
  in.fonts = {DeclaredFont{"sorhub/lang_de", "fonts/Noto Sans.ttf", "downloaded", root / "base/fonts/Noto Sans.ttf"},
              DeclaredFont{"sorhub/lang_de", "\xC3\x9C" "ber.otf", "downloaded", root / "base/\xC3\x9C" "ber.otf"}};

  // A target holding a file is refused without a write.
  put("pack/old.txt", "x");
  auto refused = import_patch_stack(in);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain(),
            (root / "pack").string() + ": not empty (a pack is built only into an empty folder: remove the old pack first)");
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "pack"), fs::directory_iterator()), 1);
  fs::remove(root / "pack/old.txt");  // an empty one is used as it is

  statuses.clear();
  auto r = import_patch_stack(in);
  ASSERT_TRUE(r) << r.error().chain();
  const std::string revision = sha256_hex(base::as_bytes(R"({"stringdefs.js": 1})"));
  EXPECT_EQ(statuses, (std::vector<std::string>{
                          fmt::format("source https://srv/lang_de/ (retrieved 2026-01-02 03:04 UTC, revision {}); "
                                      "Creative Commons Attribution-ShareAlike 4.0 International (CC BY-SA 4.0), {}",
                                      revision, TRANSLATION_LICENCE_URL),
                          "on top of low, mid"}));
  const fs::path pack = root / "pack";
  EXPECT_EQ(read_text(pack / "text/builtin.json"),
            "{\n  \"builtin/menu.key.0\": \"Schie\xC3\x9F" "en \\\"a\\\" \xC3\xA9\",\n"
            "  \"builtin/menu.key.1\": \"Bombe\\u0001\"\n}\n");
  EXPECT_EQ(read_text(pack / "text/msg.json"), "{}\n");
  EXPECT_EQ(read_text(pack / "fonts/0-Noto_Sans.ttf"), read_text(root / "base/fonts/Noto Sans.ttf"));
  EXPECT_TRUE(fs::exists(pack / "fonts/1-_ber.otf"));
  EXPECT_EQ(r->text_count, 2u);
  EXPECT_EQ(r->font_count, 2u);
  EXPECT_EQ(r->image_count, 0u);
  EXPECT_EQ(r->notes.kinds.at("image"), std::vector<std::string>{"data/title/logo.png: not a decodable image, skipped"});
  const std::string toml = read_text(pack / "pack.toml");
  EXPECT_NE(toml.find("source = \"sorhub lang_de retrieved 2026-01-02 03:04 UTC " + revision + "\"\n"),
            std::string::npos);
  EXPECT_NE(toml.find("text = \"fonts/0-Noto_Sans.ttf\"\nfallback = [\"fonts/1-_ber.otf\"]\n"), std::string::npos);
  EXPECT_TRUE(read_text(pack / "README.import.txt").starts_with("coverage of the vanilla slots:\n  builtin "));
  EXPECT_NE(read_text(pack / "ATTRIBUTION.md").find("- Patch: `lang_de`, https://srv/lang_de/\n"), std::string::npos);
}

TEST_F(BuildTest, WithoutSourceOrFileListTheStampFallsBack) {
  put("base/velk/x.txt", "x");
  set_mtime(root / "base/velk/x.txt", 1'741'046'400);
  auto r = import_patch_stack(input({"base"}));
  ASSERT_TRUE(r) << r.error().chain();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_TRUE(statuses[0].starts_with(fmt::format("source {}lang_de/ (local sorpatcher copy {}) (files dated up to "
                                                  "2025-03-04, revision unknown); ",
                                                  DEFAULT_SERVER_BASE, (root / "base").string())))
      << statuses[0];
  EXPECT_NE(read_text(root / "pack/pack.toml").find("revision = \"unknown\"\n"), std::string::npos);
}

TEST_F(BuildTest, PackFilesStayInsideThePack) {
  EXPECT_EQ(pack_font_path(3, "dir/a b+c.ttf"), "fonts/3-a_b_c.ttf");
  for (std::string_view bad : {"../x", "/abs", "a//b", "a/./b", ""}) {
    EXPECT_FALSE(write_pack_file(root, bad, base::as_bytes("x"))) << bad;
  }
  ASSERT_TRUE(write_pack_file(root / "p", "images/a/b.png", base::as_bytes("x")));
  EXPECT_EQ(read_text(root / "p/images/a/b.png"), "x");
}

}  // namespace
}  // namespace velk::sorpatcher::build_tests
