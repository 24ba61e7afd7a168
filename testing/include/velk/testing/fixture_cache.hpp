// Fixture results that every process of a test program computes alike (the
// synthetic game's files, each game file's compressed bytes), kept in files
// between the processes of a test run: each case runs in a process of its
// own, and most of a World case's time went into writing the same game again.
//
// The cache is on when VELK_TEST_CACHE names a folder (the tests' registration
// sets it to the build folder's test-cache/). A program's entries live in
// <folder>/<program>/<identity>/, the identity being that of the program's
// file (device, inode, size, modification time), so a rebuilt program never
// reads what an earlier build wrote; the first process of a new build removes
// the earlier builds' entries. An entry that is missing, short, too large or
// fails its checksum is a miss, and the caller computes the value itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velk/testing/bytes.hpp"

namespace velk::testing {

// The largest value an entry holds; a larger one is not stored.
constexpr std::size_t FIXTURE_CACHE_VALUE_LIMIT = std::size_t{256} << 20;

// This program's entry folder; empty when the cache is off.
const std::filesystem::path& fixture_cache_folder();

// The value stored under `key` (letters, digits, '-' and '_'), if any.
std::optional<Bytes> fixture_cache_find(std::string_view key);

// Stores `value` under `key`; written to a file of its own and renamed into
// place, so another process reads the whole entry or none. Failures are
// ignored: the cache only saves time.
void fixture_cache_put(std::string_view key, std::span<const std::uint8_t> value);

// The value under `key`, or else `make()`'s, which is then stored. While one
// process makes a value, the program's other processes that ask for the same
// key wait for it (on a lock file beside the entry) rather than make it too.
Bytes fixture_cache_find_or_make(std::string_view key, const std::function<Bytes()>& make);

// The key of a value derived from `input` by the computation named `kind`:
// the kind and the input's SHA-256.
std::string fixture_cache_key(std::string_view kind, std::span<const std::uint8_t> input);

}  // namespace velk::testing
