/*
 * Tests resolve_patch_stack from the patch id to the finished cache folder. It reads a patch and
 * its dependencies, derives a revision from their files.js texts, downloads into cache/id/revision
 * and returns the patch folders with dependencies ahead of the patches that need them. StackTest
 * keeps the served repository and the cache under one root, and each call of resolve gets a new
 * PatchServer, so between two calls in a test just the cache on disk carries over.
 */
#include "velk/sorpatcher/stack.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "online_fixture.hpp"
#include "velk/base/file.hpp"
#include "velk/testing/patch_repository.hpp"

namespace velk::sorpatcher::stack_tests {
namespace {

namespace fs = std::filesystem;
using testing::HttpsRoute;
using testing::HttpsTestServer;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StackTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()) << server.error(); }
  void TearDown() override { fs::remove_all(root); }

  // Files must be written before a resolve, and a test may call this again with other options once
  // root has been removed.
  void serve(const testing::PatchRepositoryOptions& options = {}) {
    testing::write_patch_repository(root / "repo", options);
    server.set_folder(root / "repo");
    server.set_base_placeholder(std::string(testing::PATCH_REPOSITORY_PLACEHOLDER));
  }
  std::string listed(const std::string& patch) { return read_text(root / "repo" / patch / "files.js"); }
  // Pass the ids in stack order, dependencies first. The digest runs over the joined files.js
  // texts, so another order gives another revision.
  std::string revision_of(const std::vector<std::string>& patches) {
    std::string all;
    for (const std::string& p : patches) all += listed(p);
    return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(all.data()), all.size()));
  }
  // Without a reporter argument the statuses collect in the fixture's own, across all calls in the
  // test.
  Expected<PatchStack, Error> resolve(const std::string& id, RecordingReporter* to = nullptr) {
    PatchServer patch(loopback_config(server));
    return resolve_patch_stack(patch, id, root / "cache", to != nullptr ? *to : reporter);
  }
  std::vector<std::string> file_requests() const {
    std::vector<std::string> out;
    for (const auto& e : server.requests()) {
      // Leaves out the index and patch description requests, which are made again on each resolve
      // because the revision is worked out from them. What remains are content files, velk.js
      // among them.
      if (!e.path.ends_with("/patch.js") && !e.path.ends_with("/files.js") && !e.path.ends_with("repo.js")) {
        out.push_back(e.path);
      }
    }
    return out;
  }

  HttpsTestServer server;
  fs::path root = fs::temp_directory_path() / ("velk-stack-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  RecordingReporter reporter;
};

TEST_F(StackTest, ResolvesTheGermanStackIntoItsRevisionFolder) {
  serve();
  auto stack = resolve("lang_de");
  ASSERT_TRUE(stack) << stack.error().chain();
  const std::string base = server.base_url();
  // Two patches make up the revision. The dependency that answers 404 is reported as a status and
  // does not stop the stack.
  const std::string revision = revision_of({"lang_base", "lang_de"});
  const fs::path dir = root / "cache" / "lang_de" / revision;
  EXPECT_EQ(stack->dir, dir);
  EXPECT_EQ(stack->patch_dirs, (std::vector<fs::path>{dir / "base" / "lang_base", dir}));
  EXPECT_EQ(stack->title, "Deutsch");
  EXPECT_EQ(reporter.statuses(),
            (std::vector<std::string>{
                "  dependency sorhub/missing_patch: GET " + base + "missing_patch/patch.js: HTTP status 404",
                "lang_de revision " + revision + ": 15 files (" + base + "lang_de/, " + std::string(PATCH_LICENCE) +
                    ") in " + dir.string()}));

  ASSERT_EQ(stack->fonts.size(), 5u);
  // Each patch gets its own fonts folder, with the slash of sorhub/lang_de turned into an
  // underscore.
  const fs::path de_fonts = dir / "fonts" / "sorhub_lang_de";
  const std::vector<std::tuple<std::string, std::string, std::string>> fonts = {
      {"sorhub/lang_de", "Fancy Font.TTF", "downloaded"},
      {"sorhub/lang_de", "other/x.ttf", "for another game, skipped"},
      {"sorhub/lang_de", "velk/missing.otf", "declared, not on the server"},
      {"sorhub/lang_de", "x.woff", "for another game, skipped"},
      {"other/shared", "velk/shared.otf", "downloaded"},
  };
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    EXPECT_EQ(stack->fonts[i].patch, std::get<0>(fonts[i]));
    EXPECT_EQ(stack->fonts[i].file, std::get<1>(fonts[i]));
    EXPECT_EQ(stack->fonts[i].status, std::get<2>(fonts[i]));
    // A font has a path exactly when it was downloaded; the other statuses explain why there is
    // none.
    EXPECT_EQ(stack->fonts[i].path.has_value(), std::get<2>(fonts[i]) == "downloaded");
  }
  EXPECT_EQ(stack->fonts[0].path, de_fonts / "Fancy Font.TTF");
  EXPECT_EQ(read_text(de_fonts / "Fancy Font.TTF"), read_text(root / "repo" / "lang_de" / "Fancy Font.TTF"));
  // Spaces are percent-encoded in the request, while the file on disk keeps its plain name.
  EXPECT_EQ(server.count_requests("/lang_de/Fancy%20Font.TTF"), 1u);
  EXPECT_EQ(server.count_requests("/lang_de/velk/data/title/a%20b.png"), 1u);
  ASSERT_TRUE(stack->face);
  EXPECT_EQ(stack->face->patch, "sorhub/lang_base");
  EXPECT_EQ(stack->face->face, "Test Sans");

  for (const char* path : {"velk/msg1a.dat.jdiff", "themes.js", "stringdefs.js", "velk/data/title/a b.png"}) {
    EXPECT_EQ(read_text(dir / path), read_text(root / "repo" / "lang_de" / path)) << path;
  }
  EXPECT_EQ(read_text(dir / "base" / "lang_base" / "velk/spells.js"),
            read_text(root / "repo" / "lang_base" / "velk/spells.js"));
  EXPECT_FALSE(fs::exists(dir / "velk/data/title/photo.jpeg"));
  // velk.js is read for the font face but not stored in the patch folder.
  EXPECT_FALSE(fs::exists(dir / "base" / "lang_base" / "velk.js"));
  EXPECT_EQ(read_text(dir / "files.js"), listed("lang_de"));
  // Compared as parsed JSON, so formatting may differ, whereas files.js above must match byte for
  // byte.
  EXPECT_EQ(nlohmann::json::parse(read_text(dir / "patch.js")),
            nlohmann::json::parse(read_text(root / "repo" / "lang_de" / "patch.js")));
  const std::string source = read_text(dir / "SOURCE.txt");
  // The retrieval time changes with each run, so just the text around it is fixed: 20 is the start
  // of the year.
  EXPECT_TRUE(source.starts_with("url " + base + "lang_de/\nretrieved 20")) << source;
  EXPECT_TRUE(source.ends_with(" UTC\nrevision " + revision + "\n")) << source;

  // Again: nothing to fetch, and the stamp stays as it is, even torn.
  ASSERT_TRUE(base::write_file_synced(dir / "SOURCE.txt", std::string_view("torn")));
  server.clear_log();
  auto again = resolve("lang_de");
  ASSERT_TRUE(again) << again.error().chain();
  // This also shows that the face's velk.js is not requested a second time, since file_requests
  // would list it.
  EXPECT_EQ(file_requests(), std::vector<std::string>{});
  EXPECT_EQ(read_text(dir / "SOURCE.txt"), "torn");
}

TEST_F(StackTest, BadIdsAndAMissingBasePatchFail) {
  serve();
  for (const char* id : {"lang_", "lang_DE", "lang_de_x", "lang_d\xc3\xa9", "other/lang_de", "../lang_de"}) {
    auto r = resolve(id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().chain(), std::string(id) + ": not a lang_xx patch id");
  }
  auto missing = resolve("lang_xx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain(), "GET " + server.base_url() + "lang_xx/patch.js: HTTP status 404");
  // Neither a refused id nor a 404 on the patch itself leaves a cache folder behind.
  EXPECT_FALSE(fs::exists(root / "cache"));
}

TEST_F(StackTest, RepositoryFaults) {
  struct Case {
    std::string name;
    testing::PatchRepositoryOptions options;
  };
  const std::vector<Case> cases = {
      {"wrong crc", {.wrong_crc = true}},
      {"missing file", {.missing_file = true}},
      {"cycle", {.cycle = true}},
      {"depth nine", {.depth_nine = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the repository and the cache, so files from the case before cannot stand in for
    // downloads of this one.
    fs::remove_all(root);
    serve(c.options);
    server.clear_log();
    RecordingReporter fresh;
    auto stack = resolve("lang_de", &fresh);
    const std::string base = server.base_url();
    const auto statuses = fresh.statuses();
    // A listed file that cannot be fetched fails the whole stack, while a CRC mismatch is a
    // warning and the file is kept.
    if (c.name == "missing file") {
      ASSERT_FALSE(stack);
      EXPECT_EQ(stack.error().chain(), "lang_de: GET " + base + "lang_de/velk/msg2a.dat.jdiff: HTTP status 404");
      continue;
    }
    ASSERT_TRUE(stack) << stack.error().chain();
    if (c.name == "wrong crc") {
      EXPECT_EQ(std::count(statuses.begin(), statuses.end(),
                           "  warning: " + base + "lang_de/velk/spells.js: CRC32 differs from files.js (kept)"),
                1);
    }
    if (c.name == "cycle") {
      // The dependency that leads back to lang_de is dropped: it is neither read again nor given a
      // second folder.
      EXPECT_EQ(stack->patch_dirs.size(), 2u);
      EXPECT_EQ(server.count_requests("/lang_de/patch.js"), 1u);
    }
    if (c.name == "depth nine") {
      // Dependencies come first, so the chain runs from lang_d8 down to lang_d1 and ends with the
      // patch itself. The ninth level is cut without a request or a status.
      std::vector<fs::path> want = {stack->dir / "base" / "lang_base"};
      for (int i = 8; i >= 1; --i) want.push_back(stack->dir / "base" / ("lang_d" + std::to_string(i)));
      want.push_back(stack->dir);
      EXPECT_EQ(stack->patch_dirs, want);
      EXPECT_EQ(server.count_requests("/lang_d9/patch.js"), 0u);
      for (const std::string& s : statuses) EXPECT_EQ(s.find("lang_d9"), std::string::npos) << s;
    }
  }
}

TEST_F(StackTest, SharedDependenciesAreReadOnceInPostOrder) {
  // B on X and Y, X on Z, Y on Z and B.
  const std::vector<std::pair<std::string, std::string>> patches = {
      {"lang_b", R"(["lang_x","lang_y"])"}, {"lang_x", R"(["lang_z"])"},
      {"lang_y", R"(["lang_z","lang_b"])"}, {"lang_z", "[]"}};
  for (const auto& [id, deps] : patches) {
    server.set_route("/" + id + "/patch.js", HttpsRoute{.body = R"({"dependencies":)" + deps + "}"});
    server.set_route("/" + id + "/files.js", HttpsRoute{.body = R"({"velk/)" + id + R"(.jdiff":0})"});
    // The empty body matches the 0 listed in files.js, because the CRC32 of no bytes is 0.
    server.set_route("/" + id + "/velk/" + id + ".jdiff", HttpsRoute{.body = ""});
  }
  auto stack = resolve("lang_b");
  ASSERT_TRUE(stack) << stack.error().chain();
  const fs::path dir = stack->dir;
  // The walk goes from lang_b to lang_x to lang_z, so lang_z is finished first, then lang_x. In
  // lang_y, lang_z is already done and lang_b is still open, so both are passed over and lang_y
  // follows, with lang_b last.
  EXPECT_EQ(stack->patch_dirs, (std::vector<fs::path>{dir / "base" / "lang_z", dir / "base" / "lang_x",
                                                      dir / "base" / "lang_y", dir}));
  for (const auto& [id, deps] : patches) EXPECT_EQ(server.count_requests("/" + id + "/patch.js"), 1u) << id;
  // The four files.js texts joined in that same order, since the folder name is their digest.
  const std::string all = R"({"velk/lang_z.jdiff":0}{"velk/lang_x.jdiff":0}{"velk/lang_y.jdiff":0}{"velk/lang_b.jdiff":0})";
  EXPECT_EQ(dir.filename(), sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(all.data()), all.size())));
}

TEST_F(StackTest, AtMostFiveThousandFiles) {
  serve({.extra_files = 4985});  // 15 of the stack's own and these: exactly 5000
  auto full = resolve("lang_de");
  ASSERT_TRUE(full) << full.error().chain();

  fs::remove_all(root);
  // One more extra file gives 15 + 4986 = 5001, the first count to be refused.
  serve({.extra_files = 4986});
  server.clear_log();
  auto over = resolve("lang_de");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().chain(), "lang_de: 5001 files listed, more than 5000");
  // Only the face's file went out: the limit is checked before the download run.
  EXPECT_EQ(file_requests(), std::vector<std::string>{"/lang_base/velk.js"});
}

}  // namespace
}  // namespace velk::sorpatcher::stack_tests
