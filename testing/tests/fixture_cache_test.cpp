#include "velk/testing/fixture_cache.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace velk::testing {
namespace fixture_cache_test {
namespace {

namespace fs = std::filesystem;

// An entry reads back as written; one that is cut short, grown, or has a
// byte of its head or value changed is a miss (the caller computes the value
// again) rather than wrong bytes. Keys that could name a path outside the
// folder are neither stored nor read.
TEST(FixtureCache, AnEntryReadsBackWholeAndADamagedOneIsAMiss) {
  if (fixture_cache_folder().empty()) GTEST_SKIP() << "VELK_TEST_CACHE is not set";
  const std::string key = "cache-test-" + std::to_string(::getpid());
  const fs::path file = fixture_cache_folder() / key;
  Bytes value(10'000);
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(i * 31 + i / 7);

  fixture_cache_put(key, value);
  ASSERT_EQ(fixture_cache_find(key), value);
  const Bytes whole = read_file(file);

  const struct {
    const char* name;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"cut short", [](Bytes& b) { b.pop_back(); }},
      {"grown", [](Bytes& b) { b.push_back(0); }},
      {"head only", [](Bytes& b) { b.resize(44); }},
      {"magic", [](Bytes& b) { b[0] ^= 1; }},
      {"size", [](Bytes& b) { b[4] ^= 1; }},
      {"checksum", [](Bytes& b) { b[20] ^= 1; }},
      {"value", [](Bytes& b) { b[5000] ^= 0x80; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = whole;
    c.damage(damaged);
    write_file(file, damaged);
    EXPECT_EQ(fixture_cache_find(key), std::nullopt);
  }
  fs::remove(file);
  EXPECT_EQ(fixture_cache_find(key), std::nullopt);

  for (const char* bad : {"", "../outside", "a/b", "x.tmp"}) {
    SCOPED_TRACE(bad);
    fixture_cache_put(bad, value);
    EXPECT_EQ(fixture_cache_find(bad), std::nullopt);
  }
  EXPECT_FALSE(fs::exists(fixture_cache_folder().parent_path() / "outside"));
}

}  // namespace
}  // namespace fixture_cache_test
}  // namespace velk::testing
