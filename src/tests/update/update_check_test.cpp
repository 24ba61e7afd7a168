/*
 * Tests how a release reply becomes an offer to update, and how the check caches replies.
 * `parse_release` is fed JSON text directly; the check itself runs on `CheckFixture`, whose clock,
 * service answer and temporary config folder the test controls. A check reads the cache first,
 * asks the service when the entry is a day old or unusable, and writes the time and reply back.
 * Repeated runs on one fixture share that cache file, so their order matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "update/update_check.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

// `assets` and `extra` are pasted in as raw JSON. `extra` follows the assets value directly, so it
// has to begin with its own comma.
std::string release_json(std::string_view tag, std::string_view assets = "[]", std::string_view extra = "") {
  return "{\"tag_name\":\"" + std::string(tag) + "\",\"html_url\":\"https://example.invalid/r\",\"assets\":" +
         std::string(assets) + std::string(extra) + "}";
}

TEST(ParseRelease, TagsAndRejections) {
  struct Case {
    std::string reply;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {release_json("v0.1.7"), "0.1.7"},
      {release_json("vv0.1.7"), "0.1.7"},
      {release_json(" v0.1.7"), " v0.1.7"},  // kept as written past the leading "v"s; it still parses
      {release_json("0.1.7-rc.1", "[]", ",\"prerelease\":false"), "0.1.7-rc.1"},
      {release_json("0.1.7", "[]", ",\"draft\":\"yes\""), "0.1.7"},  // only the boolean true rejects
      {release_json("0.1.7", "[]", ",\"draft\":true"), std::nullopt},
      {release_json("0.1.7", "[]", ",\"prerelease\":true"), std::nullopt},
      {release_json("0.2"), std::nullopt},
      {"{\"html_url\":\"https://x.invalid\"}", std::nullopt},
      {"{\"tag_name\":\"0.1.7\"}", std::nullopt},
      {"{\"tag_name\":7,\"html_url\":\"h\"}", std::nullopt},
      {"[1,2]", std::nullopt},
      {"not json", std::nullopt},
      {std::string(600, '[') + std::string(600, ']'), std::nullopt},  // nested past the cap
  };
  for (const Case& c : cases) {
    const auto r = parse_release(c.reply);
    // Fatal on a mismatch, so that `*c.version` below is read only when a version is expected.
    ASSERT_EQ(r.has_value(), c.version.has_value()) << c.reply;
    if (r) {
      EXPECT_EQ(r->version, *c.version) << c.reply;
    }
  }
}

TEST(ParseRelease, AssetsPickTheFirstUsableOfEach) {
  // The first four entries are unusable: not an object, a name that isn't a string, no URL, and a
  // URL that isn't a string. They must be skipped without rejecting the release, which makes "y"
  // the first usable AppImage; "z" comes too late.
  const std::string assets = R"([
      7, {"name": 3}, {"name": "x-linux-appimage.AppImage"},
      {"name": "x-linux-appimage.AppImage", "browser_download_url": 5},
      {"name": "y-linux-appimage.AppImage", "browser_download_url": "https://d.invalid/y"},
      {"name": "z-linux-appimage.AppImage", "browser_download_url": "https://d.invalid/z"},
      {"name": "sha256sums", "browser_download_url": "https://d.invalid/lower"},
      {"name": "SHA256SUMS", "browser_download_url": "https://d.invalid/sums"},
      {"name": "SHA256SUMS.sig", "browser_download_url": "https://d.invalid/sig"},
      {"name": "v-windows-nsis.exe", "browser_download_url": "https://d.invalid/v.exe"}])";
  const auto r = parse_release(release_json("0.1.7", assets));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->download_url, "https://d.invalid/y");
  EXPECT_EQ(r->installer_name, "y-linux-appimage.AppImage");
  EXPECT_EQ(r->sums_url, "https://d.invalid/sums");
  EXPECT_EQ(r->sums_sig_url, "https://d.invalid/sig");
  // The same list with another package kind picks the Windows installer. The call above relies on
  // the default kind, which is the AppImage in this build.
  const auto w = parse_release(release_json("0.1.7", assets), PackageKind::WindowsNsis);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->installer_name, "v-windows-nsis.exe");

  // No installer for this build, no assets at all: the release page is the download.
  for (const std::string& reply : {release_json("0.1.7", R"([{"name":"a.apk","browser_download_url":"u"}])"),
                                  release_json("0.1.7", "{}")}) {
    // The second reply has an object where the asset array belongs; it counts as a release without
    // assets, not as a bad reply.
    const auto n = parse_release(reply);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->download_url, n->html_url);
    EXPECT_FALSE(n->installer_name);
    EXPECT_FALSE(n->sums_url);
  }
}

TEST(ParseRelease, AssetNamesMatchByteForByte) {
  EXPECT_TRUE(is_sums_asset("SHA256SUMS"));
  EXPECT_FALSE(is_sums_asset("sha256sums"));
  EXPECT_FALSE(is_sums_asset("SHA256SUMS.txt"));
  // The bare suffix is enough, as nothing is required in front of it, but its case must match.
  EXPECT_TRUE(is_installer_asset(PackageKind::LinuxAppImage, "-linux-appimage.AppImage"));
  EXPECT_FALSE(is_installer_asset(PackageKind::LinuxAppImage, "x-linux-appimage.appimage"));
  EXPECT_FALSE(is_installer_asset(PackageKind::WindowsExe, "exe.exe"));
  EXPECT_TRUE(is_installer_asset(PackageKind::AndroidApk, "v-android-apk.apk"));
}

// A config folder and a check whose clock and service the test sets.
struct CheckFixture {
  testing::TempDir dir{"update-check"};
  // Seconds since 1970. The value is far from zero so that tests can place a cache entry days in
  // the past.
  std::int64_t now = 1'000'000;
  int requests = 0;
  Expected<std::string, std::string> answer = release_json("v0.1.7");
  std::vector<std::string> debug;

  // The callbacks capture `this`, so the returned check must not outlive the fixture. In return,
  // changes to `now` or `answer` take effect on a check that was made earlier.
  UpdateCheck check() {
    UpdateCheck c;
    c.built_in = "0.1.6";
    c.now = [this] { return now; };
    c.fetch = [this](std::stop_token) {
      // Counted before the answer is returned, so a request that fails is counted too.
      ++requests;
      return answer;
    };
    c.debug = [this](const std::string& line) { debug.push_back(line); };
    return c;
  }
  std::filesystem::path cache() const { return dir / "update_check.json"; }
  void write_cache(const std::string& text) const { std::ofstream(cache(), std::ios::binary) << text; }
  std::string read_cache() const {
    std::ifstream in(cache(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::optional<ReleaseInfo> run() { return check_for_update(dir.path(), check()); }
};

TEST(UpdateCheck, AFreshCacheIsUsedAndAnOldOneAsksAgain) {
  // The cache holds 0.1.8 and the service offers 0.1.7, so the version returned tells which of the
  // two was used.
  const std::string cached = release_json("0.1.8");
  struct Case {
    std::int64_t checked_ago;
    bool asks;
  };
  // An entry is fresh from age 0 up to 86,399 seconds. At 86,400, a full day, the service is asked
  // again; an age of -1 means the entry lies in the future and can't be relied on.
  const Case cases[] = {{86'399, false}, {0, false}, {86'400, true}, {-1, true} /* clock set back */};
  for (const Case& c : cases) {
    CheckFixture f;
    // The reply is stored as a JSON string inside the JSON object, so `dump()` is needed to quote
    // and escape it.
    f.write_cache("{\"checked\":" + std::to_string(f.now - c.checked_ago) + ",\"reply\":" +
                  nlohmann::json(cached).dump() + "}");
    const auto r = f.run();
    EXPECT_EQ(f.requests, c.asks ? 1 : 0) << c.checked_ago;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->version, c.asks ? "0.1.7" : "0.1.8");
  }
}

TEST(UpdateCheck, CacheStatesAndWhatIsWrittenBack) {
  const std::string week_old = release_json("0.1.9");
  const std::string quoted = nlohmann::json(week_old).dump();
  struct Case {
    const char* name;
    std::optional<std::string> cache;  // none: no file
    bool fails;                        // the request fails
    int requests;
    std::optional<std::string> version;
    // An empty value skips the comparison of the file; it doesn't mean that the file must be
    // absent.
    std::optional<std::string> written;  // the cache afterwards
  };
  const std::string now = "1000000";
  // With the clock at 1,000,000, an entry at 999,999 is one second old and prevents a request,
  // even if its reply is null or of the wrong type. The entry at 395,200 is 604,800 seconds, seven
  // days, old, and its reply is still offered when the request fails. A `checked` value that is
  // negative, fractional or unreadable leads to a request.
  const Case cases[] = {
      {"fresh null reply", "{\"checked\":999999,\"reply\":null}", false, 0, std::nullopt,
       "{\"checked\":999999,\"reply\":null}"},
      {"no cache", std::nullopt, false, 1, "0.1.7", "{\"checked\":" + now + ",\"reply\":" +
                                                       nlohmann::json(release_json("v0.1.7")).dump() + "}"},
      {"stale reply kept on failure", "{\"checked\":395200,\"reply\":" + quoted + "}", true, 1, "0.1.9",
       "{\"checked\":" + now + ",\"reply\":" + quoted + "}"},
      {"failure without a reply", std::nullopt, true, 1, std::nullopt, "{\"checked\":" + now + ",\"reply\":null}"},
      {"negative checked", "{\"checked\":-5,\"reply\":" + quoted + "}", true, 1, "0.1.9", std::nullopt},
      {"fractional checked", "{\"checked\":999999.5,\"reply\":" + quoted + "}", false, 1, "0.1.7", std::nullopt},
      {"reply not a string", "{\"checked\":999999,\"reply\":7}", false, 0, std::nullopt, std::nullopt},
      {"not an object", "[999999]", false, 1, "0.1.7", std::nullopt},
      {"not JSON", "{", false, 1, "0.1.7", std::nullopt},
  };
  for (const Case& c : cases) {
    CheckFixture f;
    if (c.cache) f.write_cache(*c.cache);
    if (c.fails) f.answer = tl::unexpected(std::string("GET x: HTTP status 500"));
    const auto r = f.run();
    EXPECT_EQ(f.requests, c.requests) << c.name;
    // Compares optionals, so a missing release and a wrong version both show up here.
    EXPECT_EQ(r ? std::optional(r->version) : std::nullopt, c.version) << c.name;
    if (c.written) {
      EXPECT_EQ(f.read_cache(), *c.written) << c.name;
    }
    // A failed request leaves exactly one debug line, and the other cases leave none, including
    // those with a damaged cache.
    EXPECT_EQ(f.debug, c.fails ? std::vector<std::string>{"update check: GET x: HTTP status 500"}
                               : std::vector<std::string>{})
        << c.name;
  }
}

TEST(UpdateCheck, ARejectedReplyIsCachedAndReusedForADay) {
  CheckFixture f;
  f.answer = release_json("0.1.6");  // not newer
  EXPECT_FALSE(f.run());
  // The service now has a newer release, but an hour later the cached 0.1.6 reply still answers
  // and hides it.
  f.answer = release_json("0.1.7");
  f.now += 3600;
  EXPECT_FALSE(f.run());
  EXPECT_EQ(f.requests, 1);
  // The clock now stands 90,000 seconds after the first check, past the one-day limit.
  f.now += 86'400;
  EXPECT_TRUE(f.run());
  EXPECT_EQ(f.requests, 2);
}

TEST(UpdateCheck, AReplyThatIsNotUtf8IsAFailureWithoutALogLine) {
  CheckFixture f;
  // The byte 0xff can't occur in UTF-8, so this reply can't be stored as JSON text. The time is
  // still recorded with a null reply, which holds back the next request for a day.
  f.answer = std::string("{\"tag_name\":\"0.1.7\xff\"}");
  EXPECT_FALSE(f.run());
  EXPECT_EQ(f.requests, 1);
  EXPECT_TRUE(f.debug.empty());
  EXPECT_EQ(f.read_cache(), "{\"checked\":1000000,\"reply\":null}");
}

TEST(UpdateCheck, ACacheThatCannotBeWrittenIsADebugLineOnly) {
  CheckFixture f;
  std::filesystem::create_directory(f.cache());  // a folder where the file should be
  EXPECT_TRUE(f.run());
  ASSERT_EQ(f.debug.size(), 1u);
  // `rfind` with position 0 tests for a prefix; the rest of the line is not pinned down.
  EXPECT_EQ(f.debug[0].rfind("update check state: ", 0), 0u) << f.debug[0];
}

TEST(UpdateCheck, NoConfigFolderNoRequestAndAClockBefore1970ReadsZero) {
  CheckFixture f;
  // Without a config folder there is no place to remember the last check, and the service isn't
  // contacted at all.
  EXPECT_FALSE(check_for_update(std::nullopt, f.check()));
  EXPECT_EQ(f.requests, 0);
  f.now = -50;
  EXPECT_TRUE(f.run());
  // The clock value -50 is written as 0, which keeps a negative `checked` out of the cache.
  EXPECT_EQ(f.read_cache().rfind("{\"checked\":0,", 0), 0u);
}

TEST(UpdateCheck, TheOverrideFileStandsInForTheServiceAndTheCache) {
  CheckFixture f;
  testing::TempDir other("update-json");
  const auto file = other / "newer.json";
  // The temporary stream is destroyed at the end of the statement, so the text is flushed and the
  // file closed before the check reads it.
  std::ofstream(file) << release_json("v0.2.0");
  UpdateCheck c = f.check();
  c.override_file = file;
  const auto r = check_for_update(f.dir.path(), c);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version, "0.2.0");
  EXPECT_EQ(f.requests, 0);
  EXPECT_FALSE(std::filesystem::exists(f.cache()));
  // Missing, not UTF-8, or a FIFO (which would block a plain read): nothing.
  c.override_file = other / "missing.json";
  EXPECT_FALSE(check_for_update(f.dir.path(), c));
  // 0xc3 opens a two-byte UTF-8 sequence, but a quote follows it, so the text is invalid.
  std::ofstream(other / "bad.json", std::ios::binary) << release_json("0.2.0\xc3");
  c.override_file = other / "bad.json";
  EXPECT_FALSE(check_for_update(f.dir.path(), c));
  // Asserted because a FIFO that was never created would be refused as a missing file, and the
  // test would pass without covering the blocking case.
  ASSERT_EQ(::mkfifo((other / "fifo").c_str(), 0600), 0);
  c.override_file = other / "fifo";
  EXPECT_FALSE(check_for_update(f.dir.path(), c));
  // A failed override doesn't fall back to the service.
  EXPECT_EQ(f.requests, 0);
}

TEST(UpdateCheck, TheWorkerFillsTheSlotAndAsksForARepaintOnlyWithARelease) {
  for (const bool newer : {true, false}) {
    CheckFixture f;
    f.answer = release_json(newer ? "0.1.7" : "0.1.6");
    auto slot = std::make_shared<UpdateCheckSlot>();
    int repaints = 0;
    // The worker function is called on the test's own thread with an empty stop token. It has
    // finished when the call returns, so the slot and the plain `repaints` counter can be read
    // without waiting or locking.
    update_check_thread(UpdateCheckJob{f.dir.path(), slot, [&] { ++repaints; }, f.check()}, {});
    EXPECT_EQ(slot->copy().has_value(), newer);
    EXPECT_EQ(repaints, newer ? 1 : 0);
  }
}

}  // namespace
}  // namespace velk
