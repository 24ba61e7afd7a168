#include "velk/testing/fixture_cache.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Asked for one missing key at once (threads here stand for the processes
// of a program: each takes the lock through a file of its own), the value
// is made once and every asker gets it; then it is found without making.
TEST(FixtureCache, ConcurrentAskersOfAMissingValueMakeItOnce) {
  if (fixture_cache_folder().empty()) GTEST_SKIP() << "VELK_TEST_CACHE is not set";
  const std::string key = "cache-make-test-" + std::to_string(::getpid());
  const Bytes value = {1, 2, 3, 4, 5};
  std::atomic<int> made{0};
  auto make = [&] {
    ++made;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return value;
  };
  std::vector<Bytes> got(6);
  {
    std::vector<std::jthread> askers;
    for (Bytes& g : got) askers.emplace_back([&] { g = fixture_cache_find_or_make(key, make); });
  }
  EXPECT_EQ(made.load(), 1);
  for (const Bytes& g : got) EXPECT_EQ(g, value);
  EXPECT_EQ(fixture_cache_find_or_make(key, make), value);
  EXPECT_EQ(made.load(), 1);
  fs::remove(fixture_cache_folder() / key);
  fs::remove(fixture_cache_folder() / (key + ".lock"));
}

}  // namespace
}  // namespace fixture_cache_test
}  // namespace velk::testing
