/*
 * Checks how patch repositories are read, first with literal JSON, ids and paths, then over HTTPS.
 * The networked tests share RepositoryTest, which writes a generated repository to a temporary
 * folder and has a local server hand it out. Each of them builds its own PatchServer; that object
 * keeps the fetched index and the repository addresses found through it, so what one test learned
 * cannot reach the next. Request counts on the server show what was fetched afresh and what was
 * kept.
 */
#include "velk/sorpatcher/repo.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "online_fixture.hpp"
#include "velk/base/file.hpp"
#include "velk/testing/patch_repository.hpp"

namespace velk::sorpatcher::repo_tests {
namespace {

namespace fs = std::filesystem;
using testing::HttpsRoute;
using testing::HttpsTestServer;

// Copies byte for byte, so a byte order mark or a lone 0xFF reaches the parser unchanged.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(ParseJsonFile, ReadsObjectsAndNamesTheFileInItsErrors) {
  auto plain = parse_json_file(bytes(R"({"b":1,"a":2,"a":3})"), "files.js");
  ASSERT_TRUE(plain) << plain.error().chain();
  EXPECT_EQ(plain->begin().key(), "a");  // members in name order
  EXPECT_EQ((*plain)["a"], 3);           // the later of two wins
  auto bom = parse_json_file(bytes("\xEF\xBB\xBF{\"a\":1}"), "files.js");
  ASSERT_TRUE(bom);
  EXPECT_EQ(*bom, nlohmann::json({{"a", 1}}));

  struct Case {
    std::string text;
    std::string chain_start;
  };
  // Where the parser supplies the reason, the expected start is just the file name, and the size
  // check below makes sure that some reason follows it. The last row is no object either, yet the
  // depth error is the one reported.
  const std::vector<Case> bad = {
      {"[1,2]", "files.js: not a JSON object"},
      {"{\"a\":", "files.js: "},
      {"", "files.js: "},
      {"{\"a\":\"\xff\"}", "files.js: "},
      {std::string(513, '[') + std::string(513, ']'), "files.js: nested too deeply"},
  };
  for (const Case& c : bad) {
    auto r = parse_json_file(bytes(c.text), "files.js");
    ASSERT_FALSE(r) << c.text.substr(0, 20);
    EXPECT_TRUE(r.error().chain().starts_with(c.chain_start)) << r.error().chain();
    EXPECT_GT(r.error().chain().size(), std::string("files.js: ").size());
  }
  // The outer object counts as a level: 1 + 511 arrays make 512, which is accepted, while the 513
  // arrays above are refused.
  const std::string deepest = "{\"a\":" + std::string(511, '[') + std::string(511, ']') + "}";
  EXPECT_TRUE(parse_json_file(bytes(deepest), "x"));
}

TEST(ReadFilesJs, KeepsOnlyCrcNumbers) {
  // Unfit entries are dropped one by one and the rest of the list survives. 4294967296 is 2^32,
  // one more than 32 bits hold, and 1e3 is dropped although its value is whole, because the JSON
  // library reads an exponent as floating point.
  auto list = read_files_js(bytes(R"({"null":null,"text":"1","neg":-1,"frac":1.5,"big":4294967296,
                                      "exp":1e3,"zero":0,"max":4294967295,"mid":12345})"));
  ASSERT_TRUE(list) << list.error().chain();
  EXPECT_EQ(*list, (FileList{{"max", 4294967295u}, {"mid", 12345u}, {"zero", 0u}}));
}

TEST(ReadDependencies, KeepsValidPairsInOrder) {
  PatchRecord record;
  record.repo = "sorhub";
  // A bare id takes the repository of the record, so lang_en becomes sorhub/lang_en. Two slashes,
  // a space or a non-string entry drop that entry alone.
  record.patch_js = nlohmann::json::parse(R"({"dependencies":["lang_en","other/base_patch","a/b/c","bad id",7]})");
  EXPECT_EQ(read_dependencies(record),
            (std::vector<PatchRef>{{"sorhub", "lang_en"}, {"other", "base_patch"}}));
  record.patch_js = nlohmann::json::parse(R"({"dependencies":"lang_en"})");
  EXPECT_TRUE(read_dependencies(record).empty());
}

TEST(PatchRules, IdsPathsWantedFilesAndPictures) {
  struct Case {
    std::string text;
    // Expected answers in the order of the five checks in the loop below. The rules differ on
    // letter case: Velk/spells.js is not wanted because its folder must be lower case, yet
    // VELK/Title.PNG still counts as a picture.
    bool id, language, safe, wanted, image;
  };
  const std::vector<Case> cases = {
      {"lang_de", true, true, true, false, false},
      {"lang_pt-br", true, true, true, false, false},
      {"lang_zh-hans", true, true, true, false, false},
      {"lang_", true, false, true, false, false},
      {"lang_DE", true, false, true, false, false},
      {"lang_de_x", true, false, true, false, false},
      {"lang_d\xc3\xa9", false, false, false, false, false},
      {"velk/msg1.dat.jdiff", false, false, true, true, false},
      {"velk/MSG1.DAT.JDIFF", false, false, true, true, false},
      {"velk/SPELLS.JS", false, false, true, true, false},
      {"themes.js", false, false, true, true, false},
      {"stringdefs.js", false, false, true, true, false},
      {"Velk/spells.js", false, false, true, false, false},
      {"velk/", false, false, false, false, false},
      {"velk/sub/spells.js", false, false, true, false, false},
      {"velk/themes.js", false, false, true, false, false},
      {"velk/a b.png", false, false, true, false, true},
      {"VELK/Title.PNG", false, false, true, false, true},
      {"velk/a/b.jpg", false, false, true, false, true},
      {"velk/x.jpeg", false, false, true, false, false},
      {"", false, false, false, false, false},
      {"/velk/x", false, false, false, false, false},
      {"velk//x", false, false, false, false, false},
      {"velk/x/", false, false, false, false, false},
      {"velk/../x", false, false, false, false, false},
      {"velk/./x", false, false, false, false, false},
      {"velk/ /x", false, false, false, false, false},
      {"velk/\xc3\xa9.png", false, false, false, false, false},
      {"velk/a:b", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_valid_id(c.text), c.id);
    EXPECT_EQ(is_language_patch_id(c.text), c.language);
    EXPECT_EQ(is_safe_patch_path(c.text), c.safe);
    EXPECT_EQ(is_wanted_patch_file(c.text), c.wanted);
    EXPECT_EQ(is_patch_image(c.text), c.image);
  }
}

TEST(PatchRules, NeighboursDigestAndServerOrder) {
  // Plain http and non-string entries are dropped, and each address kept ends in exactly one
  // slash. The mirror is listed after other.example but sorts first, since a subdomain of the
  // site's own domain counts as its own.
  auto index = nlohmann::json::parse(
      R"({"neighbors":["http://plain.example/","https://other.example//","https://mirror.sorhub.invalid/x",7]})");
  std::vector<std::string> list = read_neighbours(index);
  sort_servers_own_first(list, "sorhub.invalid");
  EXPECT_EQ(list, (std::vector<std::string>{"https://mirror.sorhub.invalid/x/", "https://other.example/"}));
  EXPECT_TRUE(read_neighbours(nlohmann::json::parse(R"({"neighbors":{}})")).empty());

  // The digest is cut to the first 16 hex digits of the SHA-256, which is 64 bits.
  EXPECT_EQ(sha256_hex(bytes("abc")), "ba7816bf8f01cfea");
  EXPECT_EQ(sha256_hex({}).size(), 16u);
}

class RepositoryTest : public ::testing::Test {
 protected:
  // The generated files carry a placeholder where the server's own address belongs, because that
  // address is known only at run time. A failed assertion here skips the test body, but TearDown
  // still runs.
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.error();
    testing::write_patch_repository(dir);
    server.set_folder(dir);
    server.set_base_placeholder(std::string(testing::PATCH_REPOSITORY_PLACEHOLDER));
  }
  void TearDown() override { fs::remove_all(dir); }

  HttpsTestServer server;
  fs::path dir = fs::temp_directory_path() / ("velk-repo-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(RepositoryTest, TheMainRepositoryNeedsNoIndexAndOthersShareOneFetchOfIt) {
  PatchServer patch(loopback_config(server));
  auto de = read_patch_js(patch, "sorhub", "lang_de");
  ASSERT_TRUE(de) << de.error().chain();
  EXPECT_EQ(de->base_url, server.base_url() + "lang_de/");
  EXPECT_EQ(de->files.count("Fancy Font.TTF"), 1u);
  EXPECT_EQ(server.count_requests("/repo.js"), 0u);

  std::atomic<int> good{0};
  {
    // Eight threads race for the first lookup of a neighbour, and they must share a single index
    // fetch. The inner scope joins them all before the counter is read.
    std::vector<std::jthread> readers;
    for (int i = 0; i < 8; ++i) {
      readers.emplace_back([&] {
        auto shared = read_patch_js(patch, "other", "shared");
        if (shared && shared->base_url == server.base_url() + "other/shared/") ++good;
      });
    }
  }
  EXPECT_EQ(good.load(), 8);
  EXPECT_EQ(server.count_requests("/repo.js"), 1u);
  EXPECT_EQ(patch.server_for("other"), server.base_url() + "other/");
}

TEST_F(RepositoryTest, AnUnknownRepositoryAsksEveryNeighbourEachTime) {
  PatchServer patch(loopback_config(server));
  // The main index is kept after the first pass, but a failed lookup is not remembered: the
  // neighbour's own index is requested again, so its count equals the pass number.
  for (int pass = 1; pass <= 2; ++pass) {
    auto r = read_patch_js(patch, "nowhere", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "repo nowhere: not among the sorhub neighbours");
    EXPECT_EQ(server.count_requests("/other/repo.js"), static_cast<std::size_t>(pass));
  }
  EXPECT_EQ(server.count_requests("/repo.js"), 1u);
}

TEST_F(RepositoryTest, ANeighbourNeverTakesOverTheMainRepository) {
  const std::string base = server.base_url();
  server.set_route("/repo.js", HttpsRoute{.body = R"({"id":"sorhub","neighbors":[")" + base + R"(evil/",")" + base +
                                                   R"(other/"]})"});
  // This neighbour claims the main repository's id and is listed ahead of the real one. Looking up
  // other makes the index walk happen, after which sorhub must still point at the base address.
  server.set_route("/evil/repo.js", HttpsRoute{.body = R"({"id":"sorhub"})"});
  PatchServer patch(loopback_config(server));
  ASSERT_TRUE(read_patch_js(patch, "other", "shared"));
  EXPECT_EQ(patch.server_for("sorhub"), base);
}

TEST_F(RepositoryTest, AFailedIndexFetchLeavesTheNeighboursUnset) {
  server.set_route("/repo.js", HttpsRoute{.status = 500});
  PatchServer patch(loopback_config(server));
  auto first = read_patch_js(patch, "other", "shared");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().chain(), "GET " + server.base_url() + "repo.js: HTTP status 500");
  EXPECT_FALSE(patch.neighbours.has_value());
  // Without the routes the generated folder shows through again. The same PatchServer then
  // succeeds, because the failed fetch left neighbours empty instead of storing an empty list.
  server.clear_routes();
  EXPECT_TRUE(read_patch_js(patch, "other", "shared"));
}

TEST_F(RepositoryTest, TheWalkSummarisesOneLanguagePatch) {
  PatchServer patch(loopback_config(server));
  auto de = walk_language_patch(patch, "lang_de", "Deutsch");
  ASSERT_TRUE(de);
  EXPECT_EQ(de->title, "Deutsch");
  EXPECT_EQ(de->bases, std::vector<std::string>{"lang_base"});
  EXPECT_EQ(de->text_files, (std::set<std::string>{"velk/end00a.jdiff", "velk/msg1a.dat.jdiff", "velk/msg2a.dat.jdiff",
                                                   "velk/musiccmt.js", "velk/spellcomments.js", "velk/spells.js"}));
  EXPECT_EQ(de->image_count, 3u);
  auto files_js = base::read_file(dir / "lang_de" / "files.js");
  ASSERT_TRUE(files_js);
  // The digest covers the raw bytes of files.js as served, so a change in its whitespace alone
  // would also change it.
  EXPECT_EQ(de->files_digest, sha256_hex(*files_js));

  EXPECT_FALSE(walk_language_patch(patch, "lang_xx", "Missing"));
  EXPECT_FALSE(walk_language_patch(patch, "base_fonts", "Not a language"));
}

}  // namespace
}  // namespace velk::sorpatcher::repo_tests
