/*
 * Pins the arithmetic under the game to exact results: the 16-bit random generator, the
 * table-driven reciprocal square root and the 4x4 matrix product. The square root test first
 * checks the order of the key table, then uses that table to predict what the public function must
 * return for each key.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "velk/core/world/fmath.hpp"
#include "velk/core/world/rng.hpp"
#include "world/rsqrt_tables.hpp"

namespace velk::core {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

TEST(GameRng, GoldenSequences) {
  const struct {
    std::uint16_t seed;
    std::uint16_t first[5];
  } cases[] = {
      {0x0000, {0xC374, 0xBFC7, 0x1293, 0x7D40, 0x1876}},
      {0x0001, {0xC378, 0xBFD7, 0x1253, 0x7C40, 0x1476}},
      {0xFFFF, {0x11F0, 0x89B4, 0xE8C6, 0x668C, 0x2DA6}},
  };
  for (const auto& c : cases) {
    GameRng rng;
    rng.state = c.seed;
    for (std::uint16_t want : c.first) EXPECT_EQ(rng.next_u16(), want) << "seed " << c.seed;
  }
  // A fresh generator draws as seed 0 does, and a 32-bit draw is two 16-bit draws with the first
  // in the high half: 0xC374, then 0xBFC7.
  GameRng wide;
  EXPECT_EQ(wide.next_u32(), 0xC374BFC7u);
}

// 65536 draws without a repeat mean that each 16-bit value came up exactly once, and the state is
// then back at the seed.
TEST(GameRng, OneCycleThroughEveryState) {
  for (std::uint16_t seed : {std::uint16_t{0}, std::uint16_t{0x1234}, std::uint16_t{0xFFFF}}) {
    GameRng rng;
    rng.state = seed;
    std::vector<bool> seen(65536);
    for (int i = 0; i < 65536; ++i) {
      const std::uint16_t v = rng.next_u16();
      ASSERT_FALSE(seen[v]) << "repeat after " << i << " draws";
      seen[v] = true;
    }
    EXPECT_EQ(rng.state, seed);
    EXPECT_EQ(rng.draws, 65536u);
  }
}

TEST(GameRng, LookAheadRestoresStateButCountsDrawsAndCallSitesFollowDraws) {
  GameRng rng;
  rng.state = 0x4242;
  const std::uint16_t saved = rng.state;
  for (int i = 0; i < 4; ++i) rng.next_u16();
  // Putting the state back rewinds the sequence but not the counters, so both still say 4.
  rng.state = saved;
  EXPECT_EQ(rng.state, 0x4242);
  EXPECT_EQ(rng.draws, 4u);
  EXPECT_EQ(rng.draws_since_mark, 4u);
  EXPECT_FALSE(rng.call_sites);

  rng.call_sites.emplace();
  rng.next_u16();
  rng.next_u16();
  ASSERT_EQ(rng.call_sites->size(), 2u);
  EXPECT_FALSE((*rng.call_sites)[0].empty());
}

TEST(FmathRsqrt, Goldens) {
  // Denormal inputs give the same result as a zero of their sign: 0x00000001 yields +infinity,
  // 0x80400000 yields -infinity.
  const struct {
    float x;
    std::uint32_t want;
  } cases[] = {
      {1.0f, 0x3F7FF800},  {4.0f, 0x3EFFF800},  {0.25f, 0x3FFFF800}, {100.0f, 0x3DCCC800},
      {0.5f, 0x3FB50000},  {2.0f, 0x3F350000},  {0.0f, 0x7F800000},  {-0.0f, 0xFF800000},
      {from_bits(0x00000001), 0x7F800000},      {from_bits(0x80400000), 0xFF800000},
      {-1.0f, 0xFFC00000}, {-INFINITY, 0xFFC00000}, {INFINITY, 0x00000000},
      {std::numeric_limits<float>::min(), 0x5EFFF800}, {std::numeric_limits<float>::max(), 0x1F800000},
      {from_bits(0x7F800001), 0x7FC00001},      {from_bits(0xFFA00000), 0xFFE00000},
  };
  // Compares bits because a NaN is unequal even to itself, so its sign and payload could not be
  // checked as floats.
  for (const auto& c : cases) EXPECT_EQ(bits(fmath_rsqrt(c.x)), c.want) << c.x;
}

TEST(FmathRsqrt, KeysKeepTheFixedRowsAndEveryKeyMeetsTheErrorBound) {
  const std::pair<std::size_t, std::uint32_t> fixed[] = {
      {0, 0x0},         {15, 0xB000},       {510, 0x1A2800},  {1020, 0x3CE000}, {1530, 0x6CD000},
      {1693, 0x800000}, {2040, 0x8BD800},   {2550, 0xA01800}, {3060, 0xB91000}, {3570, 0xD84000},
      {4072, 0xFF5800}, {4079, 0xFFF000},
  };
  for (auto [i, key] : fixed) EXPECT_EQ(RSQRT_KEYS[i], key) << i;
  // The binary search below needs strictly rising keys, and key 0 in row 0 keeps its result from
  // falling before the table.
  for (std::size_t i = 1; i < RSQRT_ENTRIES; ++i) {
    ASSERT_GT(RSQRT_KEYS[i], RSQRT_KEYS[i - 1]);
    ASSERT_EQ(RSQRT_KEYS[i] % 2048, 0u);
  }
  // Every 24-bit key, through the public function: the search finds the
  // range's entry and the result is within 1.06 * 2^-12 of the exact value.
  const double bound = 1.06 / 4096.0;
  double worst = 0;
  for (std::uint32_t key = 0; key < 0x1000000; ++key) {
    const bool upper = key >= 0x800000;
    // The upper half of the keys covers [1, 2) and the lower half [0.5, 1): key 0x800000 gives
    // 1.0f, key 0 gives 0.5f.
    const std::uint32_t x_bits = upper ? (127u << 23) | (key - 0x800000) : (126u << 23) | key;
    const float x = from_bits(x_bits);
    const auto it = std::upper_bound(RSQRT_KEYS.begin(), RSQRT_KEYS.end(), key) - 1;
    const std::uint32_t want = RSQRT_VALUES[static_cast<std::size_t>(it - RSQRT_KEYS.begin())];
    const float got = fmath_rsqrt(x);
    if (bits(got) != want) FAIL() << "key " << key;
    // Relative error: for x = 1 the result 0x3F7FF800 is 1 - 2^-13, an error of about 0.00012
    // against a bound of about 0.00026.
    const double err = std::fabs(double(got) * std::sqrt(double(x)) - 1.0);
    worst = std::max(worst, err);
  }
  EXPECT_LE(worst, bound);
}

TEST(Mat4Mul, FixedOrderAndAliasingGiveTheSameResult) {
  Mat4 a, b, id{};
  for (int i = 0; i < 16; ++i) {
    a[i] = 0.1f * float(i + 1) - 0.7f;
    b[i] = 1.0f / float(i + 3);
  }
  for (int i = 0; i < 4; ++i) id[5 * i] = 1.0f;
  Mat4 out;
  mat4_mul(out, a, id);
  EXPECT_EQ(out, a);
  mat4_mul(out, a, b);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Row i of a times column j of b, summed from left to right. Float addition is not
      // associative, so another order could change the last bits.
      float s = a[4 * i] * b[j];
      s = s + a[4 * i + 1] * b[4 + j];
      s = s + a[4 * i + 2] * b[8 + j];
      s = s + a[4 * i + 3] * b[12 + j];
      EXPECT_EQ(bits(out[4 * i + j]), bits(s));
    }
  }
  // The output may be either operand; a product that wrote its elements while still reading that
  // operand would fail here.
  Mat4 over_a = a, over_b = b;
  mat4_mul(over_a, over_a, b);
  mat4_mul(over_b, a, over_b);
  EXPECT_EQ(over_a, out);
  EXPECT_EQ(over_b, out);
}

}  // namespace
}  // namespace velk::core
