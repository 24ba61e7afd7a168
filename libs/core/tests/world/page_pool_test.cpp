// The pool of plain records in fresh pages: every byte survives a copy, and
// the pages nobody wrote stay out of the resident set, in the pool and in
// its copies.
#include "velk/core/world/page_pool.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace velk::core {
namespace {

// A record that does not divide a page, so records straddle page edges.
using Record = std::array<std::uint8_t, 3000>;

bool all_zero(const Record& r) {
  for (std::uint8_t b : r) {
    if (b != 0) return false;
  }
  return true;
}

bool same_bytes(const PagePool<Record>& a, const PagePool<Record>& b) {
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size() * sizeof(Record)) == 0);
}

TEST(PagePool, CopiesKeepEveryByteAroundUnwrittenPages) {
  struct Case {
    std::size_t count;
    std::vector<std::size_t> written;
  };
  // Nothing written; the first record only; the last record only (a partial
  // last page); records far apart with untouched pages between them.
  for (const Case& c : {Case{0, {}}, Case{1, {}}, Case{7, {0}}, Case{7, {6}}, Case{40, {2, 39}}, Case{40, {1, 20, 21}}}) {
    PagePool<Record> pool(c.count);
    ASSERT_EQ(pool.size(), c.count);
    for (const Record& r : pool) EXPECT_TRUE(all_zero(r));
    for (std::size_t i : c.written) {
      // Both ends of the record, so a byte next to either page edge counts.
      pool[i].front() = static_cast<std::uint8_t>(i + 1);
      pool[i].back() = 0xA5;
    }
    const PagePool<Record> copy(pool);
    EXPECT_TRUE(same_bytes(copy, pool)) << c.count;
    PagePool<Record> assigned(3);
    assigned[2].fill(0x77);  // what it held before is gone
    assigned = pool;
    EXPECT_TRUE(same_bytes(assigned, pool)) << c.count;
    PagePool<Record> moved(std::move(assigned));
    EXPECT_TRUE(same_bytes(moved, pool)) << c.count;
    EXPECT_TRUE(assigned.empty());
  }
}

// How many of the pages under `bytes` bytes at `at` (page-aligned) are
// resident. Asked of the mapping itself rather than of the whole process: on
// a kernel without a shared zero page, merely reading a never-written page
// commits it, so the process's resident set says nothing about what a copy
// wrote.
std::size_t resident_pages(const void* at, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in_core((bytes + page - 1) / page);
  if (::mincore(const_cast<void*>(at), bytes, in_core.data()) != 0) return SIZE_MAX;
  std::size_t n = 0;
  for (unsigned char c : in_core) n += c & 1u;
  return n;
}

TEST(PagePool, UnwrittenPagesStayOutOfTheResidentSetWhenCopied) {
  constexpr std::size_t MIB = 1024 * 1024;
  PagePool<Record> pool(64 * MIB / sizeof(Record));
  const std::size_t bytes = pool.size() * sizeof(Record);
  EXPECT_EQ(resident_pages(pool.data(), bytes), 0u);  // a new pool writes nothing
  pool[pool.size() / 2].fill(1);
  // The written record covers at most two pages (two huge pages where the
  // system backs anonymous memory with them).
  const std::size_t written = resident_pages(pool.data(), bytes);
  EXPECT_GE(written, 1u);
  EXPECT_LE(written * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), 4 * MIB);
  const PagePool<Record> copy(pool);
  // The copy writes only the pages that hold data; nothing else of it was
  // touched before this look.
  EXPECT_EQ(resident_pages(copy.data(), bytes), written);
  std::size_t live = 0;
  for (const Record& r : pool) live += r[0];
  EXPECT_EQ(live, 1u);
  EXPECT_EQ(copy[pool.size() / 2][0], 1);
}

}  // namespace
}  // namespace velk::core
