// The update check and the self-update through the program's HTTPS client
// against the loopback test server.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/log_capture.hpp"
#include "tests/update/signing_key.hpp"
#include "update/update_http.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/https_test_server.hpp"

namespace velk {
namespace {

using testing::HttpsRoute;
using testing::HttpsTestServer;

// Binary mode keeps the bytes as they are. A file that can't be opened reads as an empty string,
// so a comparison with expected content still fails.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Computes the digest directly with OpenSSL, independently of the updater's own hashing. Each byte
// gives two lower-case digits, high half first: 0x9f becomes '9' (0x9f >> 4 = 9) and 'f' (0x9f &
// 15 = 15).
std::string sha256_hex(std::string_view data) {
  unsigned char out[32];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, EVP_sha256(), nullptr);
  static constexpr char D[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : out) hex += {D[b >> 4], D[b & 15]};
  return hex;
}

using testkeys::SigningKey;

class UpdateOnline : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy configured in the environment could otherwise catch the requests meant for the
    // loopback server.
    testing::clear_proxy_environment();
    // A fatal failure in `SetUp` makes GoogleTest skip the test body, so no test runs against a
    // server that didn't start.
    ASSERT_TRUE(server.ok()) << server.error();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
  HttpsTestServer server;
};

// ---- the check ----------------------------------------------------------

struct Check {
  testing::TempDir dir{"update-online"};
  std::int64_t now = 2'000'000;
  std::vector<std::string> debug;
  // `trust` is the test server's trust file, which lets the HTTPS client accept its certificate.
  // The clock and debug callbacks point into this object, so it must outlive the check.
  UpdateCheck make(const std::string& host, const std::filesystem::path& trust) {
    UpdateCheck c;
    c.built_in = "0.1.6";
    c.now = [this] { return now; };
    c.fetch = release_service_fetch(host, trust);
    c.debug = [this](const std::string& l) { debug.push_back(l); };
    return c;
  }
};

constexpr std::string_view LATEST = "/repos/tarn-owl/velk-port/releases/latest";

TEST_F(UpdateOnline, TheCheckAsksOnceADayWithItsTwoHeaders) {
  server.set_route(std::string(LATEST),
                   HttpsRoute{.body = R"({"tag_name":"v0.1.7","html_url":"https://example.invalid/r/0.1.7"})"});
  Check c;
  const UpdateCheck check = c.make(host(), server.trust_file());
  const auto r = check_for_update(c.dir.path(), check);
  ASSERT_TRUE(r) << (c.debug.empty() ? "" : c.debug[0]);
  EXPECT_EQ(r->version, "0.1.7");
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, LATEST);
  // `Host` is left out because it carries the server's port. The remaining headers are compared as
  // a whole, so an additional header or a different order fails the test.
  std::vector<std::pair<std::string, std::string>> own;
  for (const auto& h : log[0].headers)
    if (h.first != "Host") own.push_back(h);
  EXPECT_EQ(own, (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/vnd.github+json"},
                                                                    {"User-Agent", "velk-port-update-check"}}));
  // One second short of a day: the answer must come from the cache, and the server's log stays at
  // one request.
  c.now += 86'399;
  EXPECT_TRUE(check_for_update(c.dir.path(), check));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpdateOnline, AnErrorStatusKeepsTheStaleReply) {
  server.set_route(std::string(LATEST), HttpsRoute{.status = 502, .body = "bad gateway"});
  Check c;
  const std::string stale = R"({"tag_name":"0.1.8","html_url":"https://example.invalid/r"})";
  // A check time of 5 is more than a day before the clock's 2,000,000, so the stored reply is
  // stale and a request follows.
  std::ofstream(c.dir / "update_check.json") << "{\"checked\":5,\"reply\":" << nlohmann::json(stale).dump() << "}";
  const auto r = check_for_update(c.dir.path(), c.make(host(), server.trust_file()));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version, "0.1.8");
  EXPECT_EQ(c.debug, std::vector<std::string>{"update check: GET https://" + host() + std::string(LATEST) +
                                              ": HTTP status 502"});
  // The failed attempt moves the check time forward while the old reply stays, so a broken service
  // is asked once a day and not on every start.
  EXPECT_EQ(read_text(c.dir / "update_check.json"),
            "{\"checked\":2000000,\"reply\":" + nlohmann::json(stale).dump() + "}");
}

// ---- the self-update ----------------------------------------------------

constexpr std::string_view INSTALLER = "velk-0.1.7-windows-nsis.exe";

struct Release {
  // The body is large so that its download produces several progress reports.
  std::string installer = std::string(200'000, '\0');
  std::string sums;
  std::string sig;
  Release() {
    // `i * 7` alone would repeat every 256 bytes; `i / 1000` shifts the pattern so that lost or
    // swapped blocks change the content. For example, byte 744 is 5208 mod 256 = 88, while byte
    // 1000, 256 further on, is 7001 mod 256 = 89.
    for (std::size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>(i * 7 + i / 1000);
  }
};

class SelfUpdateOnline : public UpdateOnline {
 protected:
  void serve(const Release& r, HttpsRoute installer_route = {}) {
    // Replaces only the body; settings such as `cut_after` or `no_length` that the caller put on
    // the route are kept.
    installer_route.body = r.installer;
    server.set_route("/dl/" + std::string(INSTALLER), installer_route);
    server.set_route("/dl/SHA256SUMS", HttpsRoute{.body = r.sums});
    server.set_route("/dl/SHA256SUMS.sig", HttpsRoute{.body = r.sig});
  }
  // A release whose list names the installer's digest, signed with the key.
  Release signed_release(std::string_view digest = {}) const {
    Release r;
    // The line for another file comes first, so the lookup has to match by name. The `*` and the
    // CR LF line ends cover the binary-mode form of the list.
    r.sums = "0000000000000000000000000000000000000000000000000000000000000000  other.exe\r\n" +
             std::string(digest.empty() ? sha256_hex(r.installer) : std::string(digest)) + " *" +
             std::string(INSTALLER) + "\r\n";
    // Signed last, because the signature covers the exact bytes of the finished list. A test that
    // edits `sums` afterwards has to sign it again unless it wants a signature error.
    r.sig = key.sign(r.sums);
    return r;
  }
  ReleaseInfo info() const {
    ReleaseInfo i;
    i.version = "0.1.7";
    i.html_url = "https://example.invalid/r";
    i.download_url = server.base_url() + "dl/" + std::string(INSTALLER);
    i.installer_name = std::string(INSTALLER);
    i.sums_url = server.base_url() + "dl/SHA256SUMS";
    i.sums_sig_url = server.base_url() + "dl/SHA256SUMS.sig";
    return i;
  }
  // Runs a job and returns the states it stored, in order.
  std::vector<UpdateState> run(const ReleaseInfo& release, std::function<void(const UpdateState&)> on_state = {}) {
    // The job reports through this slot. The states are collected in the repaint callback, so the
    // job must store a new state before it asks for the repaint.
    auto slot = std::make_shared<UpdateStateSlot>(Downloading{});
    std::vector<UpdateState> states;
    SelfUpdateJob job{release, slot, nullptr, cancel, key.public_key(), update_transport(server.trust_file()),
                      [this](const std::filesystem::path& p) -> std::optional<std::string> {
                        started.push_back(p);
                        return start_error;
                      },
                      temp.path()};
    // Set after the job is built. The callback refers to locals of this function, which works
    // because `run_self_update` does all its work before it returns.
    job.repaint = [&, slot] {
      states.push_back(slot->copy());
      if (on_state) on_state(states.back());
    };
    run_self_update(std::move(job));
    return states;
  }
  std::filesystem::path download_folder() const { return temp / "velk-update"; }
  std::size_t installer_requests() const { return server.count_requests("/dl/" + std::string(INSTALLER)); }

  SigningKey key;
  testing::TempDir temp{"self-update"};
  // Shared by all runs within one test; once it is set, a later run would be cancelled as well.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::filesystem::path> started;
  std::optional<std::string> start_error;
};

TEST_F(SelfUpdateOnline, ASignedReleaseIsDownloadedVerifiedAndStarted) {
  serve(signed_release());
  testing::LogCapture log;
  const auto states = run(info());
  // At least two progress reports, followed by the check and the start.
  ASSERT_GE(states.size(), 4u);
  // One report per new whole percent, rising to 100, then the check and the start.
  float last = -1;
  // `i + 2 < size` leaves out the last two states without subtracting from an unsigned size.
  for (std::size_t i = 0; i + 2 < states.size(); ++i) {
    const auto* d = std::get_if<Downloading>(&states[i]);
    ASSERT_TRUE(d) << i;
    EXPECT_TRUE(d->known);
    // Strictly greater, so reporting the same percentage twice fails the test.
    EXPECT_GT(d->fraction, last);
    last = d->fraction;
  }
  EXPECT_EQ(last, 1.0f);
  EXPECT_EQ(states[states.size() - 2], UpdateState{Verifying{}});
  EXPECT_EQ(states.back(), UpdateState{Installing{}});
  const auto file = download_folder() / INSTALLER;
  EXPECT_EQ(started, std::vector<std::filesystem::path>{file});
  // A newly built `Release` has the same installer bytes, since the pattern depends only on the
  // index.
  EXPECT_EQ(read_text(file), Release().installer);
  struct stat st {};
  // `lstat` doesn't follow symbolic links, so the mode belongs to the folder entry itself. With
  // 0700 only the owner can enter the folder or replace the installer in it.
  ASSERT_EQ(::lstat(download_folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(SelfUpdateOnline, WithoutAStatedLengthOneReportAndNoSizeCheck) {
  HttpsRoute no_length;
  no_length.no_length = true;
  serve(signed_release(), no_length);
  const auto states = run(info());
  ASSERT_EQ(states.size(), 3u);
  // Without a total there is no percentage to compute, so `known` is false and the fraction stays
  // 0.
  EXPECT_EQ(states[0], (UpdateState{Downloading{false, 0}}));
  EXPECT_EQ(states[2], UpdateState{Installing{}});
}

TEST_F(SelfUpdateOnline, FailuresAndWhatTheyLeave) {
  struct Case {
    const char* name;
    // Runs after the release is signed and before it is served, so changing the installer breaks
    // its digest, while changing the list breaks its signature.
    std::function<void(Release&, HttpsRoute&, ReleaseInfo&)> change;
    SelfUpdateError::Kind kind;
    // The list and its signature are checked before the installer is requested, hence 0 in those
    // rows. The last row also counts 0, because its request goes to the "-gone" path.
    std::size_t installer_requests;
  };
  const Case cases[] = {
      {"short body", [](Release&, HttpsRoute& r, ReleaseInfo&) { r.cut_after = 1000; },
       SelfUpdateError::Kind::Network, 1},
      {"wrong digest", [](Release& r, HttpsRoute&, ReleaseInfo&) { r.installer[5] ^= 1; },
       SelfUpdateError::Kind::Hash, 1},
      {"bad signature", [](Release& r, HttpsRoute&, ReleaseInfo&) { r.sig[3] ^= 1; },
       SelfUpdateError::Kind::Signature, 0},
      {"signature of another list", [this](Release& r, HttpsRoute&, ReleaseInfo&) { r.sig = key.sign(r.sums + " "); },
       SelfUpdateError::Kind::Signature, 0},
      {"no line for the installer",
       [this](Release& r, HttpsRoute&, ReleaseInfo&) {
         r.sums = sha256_hex(r.installer) + " " + std::string(INSTALLER) + "\n";  // no mode character
         // Signed again so that the signature holds and the failure comes from the unusable line.
         r.sig = key.sign(r.sums);
       },
       SelfUpdateError::Kind::Sums, 0},
      {"list missing", [](Release&, HttpsRoute&, ReleaseInfo& i) { i.sums_url = *i.sums_url + "-gone"; },
       SelfUpdateError::Kind::Network, 0},
      {"installer missing", [](Release&, HttpsRoute&, ReleaseInfo& i) { i.download_url += "-gone"; },
       SelfUpdateError::Kind::Network, 0},
  };
  for (const Case& c : cases) {
    // The server is shared by all rows, so old routes and logged requests must go, or the request
    // counts would add up.
    server.clear_routes();
    server.clear_log();
    Release r = signed_release();
    HttpsRoute route;
    ReleaseInfo i = info();
    c.change(r, route, i);
    serve(r, route);
    testing::LogCapture log;
    const auto states = run(i);
    ASSERT_FALSE(states.empty()) << c.name;
    const auto* f = std::get_if<Failed>(&states.back());
    ASSERT_TRUE(f) << c.name;
    EXPECT_EQ(f->error.kind, c.kind) << c.name << ": " << f->error.debug();
    EXPECT_EQ(installer_requests(), c.installer_requests) << c.name;
    EXPECT_FALSE(std::filesystem::exists(download_folder() / INSTALLER)) << c.name;
    EXPECT_TRUE(started.empty()) << c.name;
    // Each failure logs exactly one warning, with the same text that `debug()` gives for the
    // error.
    EXPECT_EQ(log.lines, std::vector<std::string>{"warn velk::selfupdate: update: " + f->error.debug()}) << c.name;
  }
}

TEST_F(SelfUpdateOnline, NameGuardsAndAMissingSignatureOrKeyMakeNoRequest) {
  serve(signed_release());
  using K = SelfUpdateError::Kind;
  // The installer's name becomes a file name inside the download folder, so separators and
  // drive-style colons must be refused before a path is built from it.
  const std::pair<std::function<void(ReleaseInfo&)>, K> cases[] = {
      {[](ReleaseInfo& i) { i.installer_name = "setup-linux-appimage.AppImage"; }, K::Sums},
      {[](ReleaseInfo& i) { i.installer_name = "a/b.exe"; }, K::Sums},
      {[](ReleaseInfo& i) { i.installer_name = "c:x.exe"; }, K::Sums},
      {[](ReleaseInfo& i) { i.installer_name = "c\\x.exe"; }, K::Sums},
      {[](ReleaseInfo& i) { i.installer_name = ""; }, K::Sums},
      {[](ReleaseInfo& i) { i.installer_name.reset(); }, K::Sums},
      {[](ReleaseInfo& i) { i.sums_url.reset(); }, K::Sums},
      {[](ReleaseInfo& i) { i.sums_sig_url.reset(); }, K::Signature},  // an unsigned release
  };
  for (const auto& [change, kind] : cases) {
    ReleaseInfo i = info();
    change(i);
    const auto states = run(i);
    ASSERT_EQ(states.size(), 1u);
    // The refusal is the sole state stored, and its detail text is empty.
    EXPECT_EQ(states[0], (UpdateState{Failed{{kind, ""}}}));
  }
  // A build without a key refuses every installer.
  auto slot = std::make_shared<UpdateStateSlot>();
  // Neither a repaint nor a start callback is given: the refusal has to be stored without calling
  // them.
  run_self_update(SelfUpdateJob{info(), slot, nullptr, cancel, std::nullopt, update_transport(server.trust_file()),
                                nullptr, temp.path()});
  EXPECT_EQ(slot->copy(), (UpdateState{Failed{{K::Signature, ""}}}));
  // Covers every run above: nothing was requested, not even the list, and no folder was created.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(download_folder()));
}

TEST_F(SelfUpdateOnline, ACancelDuringTheBodyLeavesNothing) {
  Release big = signed_release();
  serve(big);
  testing::LogCapture log;
  const auto states = run(info(), [&](const UpdateState& s) {
    // The flag is set from inside a progress report, on the thread that runs the job, so the
    // cancel arrives while the body is being received.
    if (std::holds_alternative<Downloading>(s)) cancel->store(true);
  });
  EXPECT_EQ(states.back(), UpdateState{UpdateCancelled{}});
  EXPECT_FALSE(std::filesystem::exists(download_folder() / INSTALLER));
  // A cancel is the user's choice and not an error, so no warning is logged.
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(started.empty());
}

TEST_F(SelfUpdateOnline, ARetryStartsFromAnEmptyFolderAndAFailedStartKeepsTheFile) {
  Release broken = signed_release();
  // The list was signed for the intact installer, so this one changed bit ends in a hash error.
  broken.installer[0] ^= 1;
  serve(broken);
  EXPECT_EQ(std::get<Failed>(run(info()).back()).error.kind, SelfUpdateError::Kind::Hash);
  // Works because the failed run removes the installer but leaves the folder; without the folder
  // this write would fail silently and the check for "leftover" would prove nothing.
  std::ofstream(download_folder() / "leftover") << "x";
  serve(signed_release());
  start_error = "Exec format error (os error 8)";
  const auto states = run(info());
  EXPECT_EQ(states.back(), (UpdateState{Failed{{SelfUpdateError::Kind::Install, "Exec format error (os error 8)"}}}));
  EXPECT_FALSE(std::filesystem::exists(download_folder() / "leftover"));
  // Unlike a file with a wrong digest, a verified installer that couldn't be started stays on
  // disk.
  EXPECT_TRUE(std::filesystem::exists(download_folder() / INSTALLER));
}

// A body that ends cleanly before its stated length; the real client always
// reports that as its own error, so a transport that does so stands in.
TEST(DownloadUpdate, ABodyShortOfItsStatedLength) {
  testing::TempDir dir("download");
  // Follows the transport's order of calls: length first, then the data, then the result. It
  // returns success, so the shortfall must be noticed by `download_update` itself.
  UpdateTransport short_body = [](const UpdateGet& g) -> Expected<void, std::string> {
    g.on_length(1000);
    const std::string body(900, 'b');
    // The span points into a local string, so the receiver has to use the bytes before the
    // callback returns.
    g.on_chunk(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    return {};
  };
  UpdateStateSlot slot;
  const auto r = download_update(short_body, "https://x.invalid/a.exe", dir / "a.exe", [] { return false; }, slot, {});
  ASSERT_TRUE(std::holds_alternative<SelfUpdateError>(r));
  EXPECT_EQ(std::get<SelfUpdateError>(r), (SelfUpdateError{SelfUpdateError::Kind::Network, "900 of 1000 bytes"}));
  // The last progress remains in the slot, 900 / 1000 = 0.9; the function returns the error and
  // leaves storing a failed state to its caller.
  EXPECT_EQ(slot.copy(), (UpdateState{Downloading{true, 0.9f}}));
}

}  // namespace
}  // namespace velk
