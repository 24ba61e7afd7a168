// The pool of plain records in fresh pages: every byte survives a copy, and
// the pages nobody wrote stay out of the resident set, in the pool and in
// its copies.
#include "velk/core/world/page_pool.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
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

// The resident memory of this process, in bytes.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(PagePool, UnwrittenPagesStayOutOfTheResidentSetWhenCopied) {
  constexpr std::size_t MIB = 1024 * 1024;
  const std::size_t before = resident_bytes();
  PagePool<Record> pool(64 * MIB / sizeof(Record));
  pool[pool.size() / 2].fill(1);
  std::size_t live = 0;
  for (const Record& r : pool) live += r[0];  // reading maps the zero page only
  const PagePool<Record> copy(pool);
  EXPECT_EQ(live, 1u);
  EXPECT_EQ(copy[pool.size() / 2][0], 1);
  // Two 64 MiB pools, of which a few pages are written.
  EXPECT_LT(resident_bytes(), before + 16 * MIB);
}

}  // namespace
}  // namespace velk::core
