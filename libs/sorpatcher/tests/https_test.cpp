#include "velk/sorpatcher/https.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "velk/testing/https_test_server.hpp"

namespace velk::sorpatcher {
namespace {

using testing::HttpsRoute;
using testing::HttpsTestServer;

class HttpsClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::clear_proxy_environment();
    ASSERT_TRUE(server.ok()) << server.error();
  }
  HttpsRequest request(const std::string& path) const {
    HttpsRequest r;
    r.url = server.base_url() + path;
    return r;
  }
  HttpsTestServer server;
  HttpsClient client{HttpsConfig{server.trust_file()}};
};

std::string body_text(const HttpsResponse& r) { return std::string(r.body.begin(), r.body.end()); }

TEST_F(HttpsClientTest, FetchesBodiesOverOneKeptConnection) {
  server.set_route("/a.txt", HttpsRoute{.body = "alpha"});
  HttpsRoute no_length{.body = std::string(70'000, 'x')};
  no_length.no_length = true;
  server.set_route("/long", no_length);
  for (int i = 0; i < 20; ++i) {
    auto r = client.get(request("a.txt"));
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(body_text(*r), "alpha");
  }
  EXPECT_EQ(server.handshakes(), 1u);
  EXPECT_EQ(server.count_requests("/a.txt"), 20u);
  auto r = client.get(request("long"));
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_EQ(r->body.size(), 70'000u);
}

TEST_F(HttpsClientTest, FailuresBeforeTheStatusLineNameTheUrlAndBodyFailuresDoNot) {
  server.set_route("/missing", HttpsRoute{.status = 404, .body = "gone"});
  server.set_route("/broken", HttpsRoute{.status = 503});
  HttpsRoute cut{.body = std::string(1000, 'c')};
  cut.cut_after = 400;
  server.set_route("/cut", cut);
  server.set_route("/eleven", HttpsRoute{.body = "12345678901"});
  server.set_route("/ten", HttpsRoute{.body = "1234567890"});
  struct Case {
    std::string path;
    bool ok;
    std::string chain;  // exact, or empty to check only the form
    bool names_url;
  };
  const std::string base = server.base_url();
  const std::vector<Case> cases = {
      {"missing", false, "GET " + base + "missing: HTTP status 404", true},
      {"broken", false, "GET " + base + "broken: HTTP status 503", true},
      {"cut", false, "", false},
      {"eleven", false, "response body larger than 10 bytes", false},
      {"ten", true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpsRequest req = request(c.path);
    req.body_cap = 10;
    if (c.path == "cut") req.body_cap = 1 << 20;
    auto r = client.get(req);
    ASSERT_EQ(bool(r), c.ok) << (r ? "" : r.error().chain());
    if (c.ok) continue;
    if (!c.chain.empty()) {
      EXPECT_EQ(r.error().chain(), c.chain);
    }
    EXPECT_EQ(r.error().chain().starts_with("GET "), c.names_url) << r.error().chain();
  }
}

TEST_F(HttpsClientTest, PlainHttpIsRefusedWithoutAConnection) {
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/a.txt";
  auto r = client.get(HttpsRequest{.url = url});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "GET " + url + ": not an https URL");
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(HttpsClientTest, NamesUnderInvalidFailAtOnceWithoutAResolver) {
  const std::string url = "https://srv.sorhub.invalid/lang_de/files.js";
  auto r = client.get(HttpsRequest{.url = url});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "GET " + url + ": a name under \".invalid\" never resolves");
  struct Case {
    const char* url;
    bool reserved;
  };
  for (const Case& c : {Case{"https://INVALID/", true}, Case{"https://a.b.Invalid.:443/x", true},
                        Case{"https://user@x.invalid", true}, Case{"https://invalid.example.org/", false},
                        Case{"https://example.org/x.invalid", false}, Case{"https://127.0.0.1:8/", false},
                        Case{"https://[::1]:8/", false}, Case{"https://notinvalid/", false}}) {
    EXPECT_EQ(is_reserved_invalid_host(c.url), c.reserved) << c.url;
  }
}

TEST_F(HttpsClientTest, RedirectsStayOnHttps) {
  server.set_route("/b", HttpsRoute{.body = "bee"});
  server.set_route("/to-b", HttpsRoute{.status = 302, .headers = {{"Location", server.base_url() + "b"}}});
  const std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + "/b";
  server.set_route("/to-plain", HttpsRoute{.status = 302, .headers = {{"Location", plain}}});

  auto followed = client.get(request("to-b"));
  ASSERT_TRUE(followed) << followed.error().chain();
  EXPECT_EQ(body_text(*followed), "bee");

  server.clear_log();
  auto refused = client.get(request("to-plain"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().chain().starts_with("GET " + server.base_url() + "to-plain: ")) << refused.error().chain();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/to-plain");
}

TEST_F(HttpsClientTest, AServerOutsideTheTrustIsRefused) {
  server.set_route("/a.txt", HttpsRoute{.body = "alpha"});
  HttpsClient system_roots;
  auto r = system_roots.get(request("a.txt"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().chain().starts_with("GET " + server.base_url() + "a.txt: ")) << r.error().chain();
  EXPECT_EQ(server.count_requests("/a.txt"), 0u);
}

TEST_F(HttpsClientTest, TheStopCheckAndTheHeaderLimitEndAWaitingRequest) {
  server.set_route("/slow", HttpsRoute{.body = "late", .delay = std::chrono::milliseconds(5000)});
  std::atomic<bool> stop{false};
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
  });
  HttpsRequest req = request("slow");
  req.stop_requested = [&] { return stop.load(); };
  auto cancelled = client.get(req);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().chain(), "GET " + req.url + ": cancelled");

  HttpsRequest limited = request("slow");
  limited.header_limit = std::chrono::milliseconds(200);
  auto timed_out = client.get(limited);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().chain(), "GET " + limited.url + ": no response within 200 ms");
}

TEST_F(HttpsClientTest, ChunkSinkTakesTheBodyAndSpacesAreEscaped) {
  server.set_route("/velk/a%20b.png", HttpsRoute{.body = std::string(100'000, 'p')});
  HttpsRequest req = request("velk/a b.png");
  std::size_t got = 0;
  req.chunk_sink = [&](std::span<const std::uint8_t> chunk) {
    got += chunk.size();
    return true;
  };
  auto r = client.get(req);
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_EQ(got, 100'000u);
  EXPECT_TRUE(r->body.empty());

  req.chunk_sink = [](std::span<const std::uint8_t>) { return false; };
  auto refused = client.get(req);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().chain().starts_with("GET ")) << refused.error().chain();
}

TEST_F(HttpsClientTest, ThreadsShareTheClient) {
  server.set_route("/a.txt", HttpsRoute{.body = "alpha"});
  std::atomic<int> good{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 10; ++i) {
          auto r = client.get(request("a.txt"));
          if (r && body_text(*r) == "alpha") ++good;
        }
      });
    }
  }
  EXPECT_EQ(good.load(), 40);
  EXPECT_LE(server.handshakes(), 4u);
}

}  // namespace
}  // namespace velk::sorpatcher
