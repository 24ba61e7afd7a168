/*
 * Drives run_downloads and http_get_with_retry against a local HTTPS server and checks retries,
 * size caps, CRC warnings, progress reports and stopping. DownloadTest::item registers a body on
 * the server and returns a DownloadItem whose URL, path and CRC match it, so a test spoils just
 * the one thing it is about. Failures come back as a list of messages, one per failed file, while
 * warnings go to the reporter; the server's log tells how many requests were really made.
 */
#include "velk/sorpatcher/server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "online_fixture.hpp"

namespace velk::sorpatcher::server_tests {
namespace {

namespace fs = std::filesystem;
using testing::HttpsRoute;
using testing::HttpsTestServer;

std::uint32_t crc(const std::string& s) {
  return crc32_of(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()) << server.error(); }
  void TearDown() override { fs::remove_all(dir); }

  // The name serves as both URL path and local path, so sub/b.txt also needs its folder made by
  // the download. Nothing creates dir beforehand.
  DownloadItem item(const std::string& name, const std::string& body) {
    server.set_route("/" + name, HttpsRoute{.body = body});
    return DownloadItem{server.base_url() + name, dir / name, crc(body)};
  }
  // Counts the reports that say n of n, so a test can require that completion is announced exactly
  // once.
  std::size_t final_reports(const RecordingReporter& r, std::uint64_t n) {
    const auto p = r.progress();
    return static_cast<std::size_t>(std::count(p.begin(), p.end(), std::pair<std::uint64_t, std::uint64_t>(n, n)));
  }

  HttpsTestServer server;
  fs::path dir = fs::temp_directory_path() / ("velk-dl-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  RecordingReporter reporter;
};

TEST_F(DownloadTest, FilesInPlaceAreNotFetchedAgain) {
  PatchServer patch(loopback_config(server));
  std::vector<DownloadItem> items = {item("a.txt", "alpha"), item("sub/b.txt", "beta")};
  EXPECT_TRUE(run_downloads(patch, items, reporter).empty());
  EXPECT_EQ(read_text(dir / "sub/b.txt"), "beta");
  EXPECT_EQ(final_reports(reporter, 2), 1u);

  server.clear_log();
  RecordingReporter again;
  EXPECT_TRUE(run_downloads(patch, items, again).empty());
  EXPECT_TRUE(server.requests().empty());
  // The total counts files to fetch, not files listed. With both already in place and their CRCs
  // matching, the run reports 0 of 0 once.
  EXPECT_EQ(again.progress(), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}}));
}

TEST_F(DownloadTest, AMissingFileCostsThreeRequestsWithGrowingPausesAndTheOthersStillArrive) {
  // This test measures the pauses, so it uses the real step instead of the short default of
  // loopback_config.
  PatchServer patch(loopback_config(server, RETRY_PAUSE_STEP));
  std::vector<DownloadItem> items = {item("a.txt", "alpha"), item("b.txt", "beta")};
  items.push_back(DownloadItem{server.base_url() + "gone.txt", dir / "gone.txt", 1});
  const auto failures = run_downloads(patch, items, reporter);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "GET " + server.base_url() + "gone.txt: HTTP status 404");
  EXPECT_EQ(read_text(dir / "a.txt"), "alpha");
  EXPECT_EQ(read_text(dir / "b.txt"), "beta");
  // A file that failed for good still counts as done, so progress reaches 3 of 3 with just two
  // files on disk.
  EXPECT_EQ(final_reports(reporter, 3), 1u);
  EXPECT_EQ(reporter.progress().front(), (std::pair<std::uint64_t, std::uint64_t>(0, 3)));

  std::vector<std::chrono::steady_clock::time_point> at;
  for (const auto& e : server.requests()) {
    // Workers interleave their requests, so the times are taken for the missing file alone. The
    // gap before the third try must be at least 1000 ms, against 500 ms before the second.
    if (e.path == "/gone.txt") at.push_back(e.at);
  }
  ASSERT_EQ(at.size(), 3u);
  EXPECT_GE(at[1] - at[0], std::chrono::milliseconds(500));
  EXPECT_GE(at[2] - at[1], std::chrono::milliseconds(1000));
}

TEST_F(DownloadTest, ADifferentCrcIsReportedAndTheFileKept) {
  PatchServer patch(loopback_config(server));
  DownloadItem odd = item("odd.txt", "odd body");
  // Flipping one bit makes the expected CRC certain to differ from that of the body.
  odd.crc ^= 1;
  EXPECT_TRUE(run_downloads(patch, {odd}, reporter).empty());
  EXPECT_EQ(read_text(dir / "odd.txt"), "odd body");
  EXPECT_EQ(reporter.statuses(),
            std::vector<std::string>{"  warning: " + odd.url + ": CRC32 differs from files.js (kept)"});
}

TEST_F(DownloadTest, TheLanguageCapHoldsAtItsExactSize) {
  PatchServerConfig config = loopback_config(server);
  // 1 << 20 is 1048576 bytes, exactly two halves of 524288, and that sum must still pass.
  config.language_cap = 1 << 20;
  PatchServer patch(config);
  const std::string half(512 * 1024, 'h');
  std::vector<DownloadItem> items = {item("h1", half), item("h2", half)};
  EXPECT_TRUE(run_downloads(patch, items, reporter).empty());

  // Files in place would be skipped, so they are removed to make the second run fetch all of them.
  // Together they come to 1048577 bytes, one over the cap.
  fs::remove_all(dir);
  items.push_back(item("one", "1"));
  const auto failures = run_downloads(patch, items, reporter);
  ASSERT_EQ(failures.size(), 1u);
  // Which of the three files crosses the cap depends on how the workers interleave, so the message
  // may name any of them.
  const bool names_one_item = std::any_of(items.begin(), items.end(), [&](const DownloadItem& i) {
    return failures[0] == i.url + ": language larger than 1 MiB";
  });
  EXPECT_TRUE(names_one_item) << failures[0];
}

TEST_F(DownloadTest, BodiesOverTheCapFailEveryAttempt) {
  PatchServerConfig small = loopback_config(server);
  small.body_cap = 1000;
  PatchServer patch(small);
  const DownloadItem big = item("big", std::string(1001, 'b'));
  EXPECT_EQ(run_downloads(patch, {big}, reporter), std::vector<std::string>{"response body larger than 1000 bytes"});
  // An oversized body is retried like other failures, so it costs all three requests.
  EXPECT_EQ(server.count_requests("/big"), 3u);

  // Here body_cap keeps its default, and the sizes on either side show it equals
  // RESPONSE_BODY_CAP, 33554432 bytes or 32 MiB.
  PatchServer real(loopback_config(server));
  server.set_route("/cap", HttpsRoute{.body = std::string(RESPONSE_BODY_CAP, 'c')});
  server.set_route("/cap1", HttpsRoute{.body = std::string(RESPONSE_BODY_CAP + 1, 'c')});
  auto at_cap = http_get_with_retry(real, server.base_url() + "cap");
  ASSERT_TRUE(at_cap) << at_cap.error().chain();
  EXPECT_EQ(at_cap->size(), RESPONSE_BODY_CAP);
  auto over = http_get_with_retry(real, server.base_url() + "cap1");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().chain(), "response body larger than 33554432 bytes");
  EXPECT_EQ(server.count_requests("/cap1"), 3u);
}

TEST_F(DownloadTest, AFolderThatCannotBeMadeFailsThatFileAlone) {
  PatchServer patch(loopback_config(server));
  fs::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // download tries to make a folder of the same name.
  std::ofstream(dir / "blocker") << "a file where a folder should be";
  DownloadItem blocked = item("x.txt", "x");
  blocked.path = dir / "blocker" / "x.txt";
  const auto failures = run_downloads(patch, {blocked, item("y.txt", "y")}, reporter);
  EXPECT_EQ(failures, std::vector<std::string>{"Not a directory"});
  EXPECT_EQ(read_text(dir / "y.txt"), "y");
}

TEST_F(DownloadTest, PlainHttpFailsEveryAttemptWithoutAConnection) {
  PatchServer patch(loopback_config(server));
  // The port is the live one, so an attempted connection would be counted by the server; zero
  // means the URL was refused before a socket was opened.
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/a.txt";
  const auto failures = run_downloads(patch, {DownloadItem{url, dir / "a.txt", 0}}, reporter);
  EXPECT_EQ(failures, std::vector<std::string>{"GET " + url + ": not an https URL"});
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(DownloadTest, TwoHundredFilesReuseOneConnectionPerWorker) {
  PatchServer patch(loopback_config(server));
  std::vector<DownloadItem> items;
  for (int i = 0; i < 200; ++i) items.push_back(item("f/" + std::to_string(i), "file " + std::to_string(i)));
  EXPECT_TRUE(run_downloads(patch, items, reporter).empty());
  EXPECT_EQ(server.requests().size(), 200u);
  EXPECT_LE(server.handshakes(), static_cast<std::size_t>(DOWNLOAD_WORKERS));
  EXPECT_EQ(final_reports(reporter, 200), 1u);
  // One opening report of 0 of 200 plus one for each of the 200 files.
  EXPECT_EQ(reporter.progress().size(), 201u);
}

TEST_F(DownloadTest, AStoppedJobEndsItsRequestsAndPauses) {
  std::stop_source stop;
  // Both the retry pause and the server's delay last 10 s, so whichever of them ignored the stop
  // request would overrun the 9 s limit below. The stop comes after 100 ms, while the answer is
  // still held back.
  PatchServer patch(loopback_config(server, std::chrono::milliseconds(10'000)), stop.get_token());
  server.set_route("/slow", HttpsRoute{.body = "late", .delay = std::chrono::milliseconds(10'000)});
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = http_get_with_retry(patch, server.base_url() + "slow");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "GET " + server.base_url() + "slow: cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9'000));
}

}  // namespace
}  // namespace velk::sorpatcher::server_tests
