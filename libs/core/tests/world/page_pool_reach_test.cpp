// The pool's reach: a walk over taken() must see every record anyone could
// have written, and a copy must keep those records and the spare slots past
// the tracked ones, while the tracked slots past the reach stay unread.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "velk/core/world/page_pool.hpp"

namespace velk::core {
namespace {

using Record = std::array<std::uint8_t, 3000>;  // records straddle page edges

TEST(PagePoolReach, EveryWayOfWritingIsWithinTheReach) {
  struct Case {
    std::string name;
    std::size_t count, tracked;
    std::function<void(PagePool<Record>&)> write;
    std::size_t reach;
  };
  const std::vector<Case> cases = {
      {"nothing", 9, 9, [](PagePool<Record>&) {}, 0},
      {"index", 9, 9, [](PagePool<Record>& p) { p[4][0] = 1; }, 5},
      {"index, lower after higher", 9, 9,
       [](PagePool<Record>& p) {
         p[6][0] = 1;
         p[2][0] = 1;
       },
       7},
      {"last tracked", 9, 7, [](PagePool<Record>& p) { p[6].back() = 1; }, 7},
      {"spare past the tracked", 9, 7, [](PagePool<Record>& p) { p[8][0] = 1; }, 0},
      {"data", 9, 7, [](PagePool<Record>& p) { p.data()[3][0] = 1; }, 7},
      {"range", 9, 9,
       [](PagePool<Record>& p) {
         for (Record& r : p) r[0] = 0;
       },
       9},
      {"taken span", 9, 9,
       [](PagePool<Record>& p) {
         p[1][0] = 1;
         for (Record& r : p.taken()) r[1] = 2;
       },
       2},
  };
  for (const Case& c : cases) {
    PagePool<Record> pool(c.count, c.tracked);
    c.write(pool);
    EXPECT_EQ(pool.reach(), c.reach) << c.name;
    EXPECT_EQ(pool.taken().size(), c.reach) << c.name;
    // Whatever lies outside the reach and the spare slots is still zero.
    const PagePool<Record>& view = pool;
    for (std::size_t i = c.reach; i < c.tracked; ++i) {
      const Record zero{};
      EXPECT_EQ(std::memcmp(view[i].data(), zero.data(), sizeof(Record)), 0) << c.name << " slot " << i;
    }
  }
}

TEST(PagePoolReach, CopiesKeepTheTakenRecordsTheSpareAndTheReach) {
  PagePool<Record> pool(12, 10);
  pool[11].fill(0x5A);  // the spare
  pool[0].front() = 1;
  pool[5].back() = 2;
  const auto check = [](const PagePool<Record>& p, const char* what) {
    EXPECT_EQ(p.size(), 12u) << what;
    EXPECT_EQ(p.reach(), 6u) << what;
    EXPECT_EQ(p[0].front(), 1) << what;
    EXPECT_EQ(p[5].back(), 2) << what;
    EXPECT_EQ(p[11].front(), 0x5A) << what;
    EXPECT_EQ(p[11].back(), 0x5A) << what;
    for (std::size_t i = 6; i < 11; ++i) EXPECT_EQ(p[i][0] | p[i].back(), 0) << what << " slot " << i;
  };
  const PagePool<Record> copy(pool);
  check(copy, "copy");
  PagePool<Record> assigned(3);
  assigned[2].fill(7);
  assigned = copy;
  check(assigned, "assigned");
  PagePool<Record> moved(std::move(assigned));
  check(moved, "moved");
  EXPECT_EQ(assigned.reach(), 0u);
  // The copy goes on tracking: a slot taken in it past the old reach moves
  // its reach only.
  PagePool<Record> again(copy);
  again[8][0] = 3;
  EXPECT_EQ(again.reach(), 9u);
  EXPECT_EQ(copy.reach(), 6u);
}

}  // namespace
}  // namespace velk::core
