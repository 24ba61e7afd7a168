#include "velk/core/world/fmath.hpp"

#include <bit>

#include "rsqrt_tables.hpp"

namespace velk::core {

float fmath_rsqrt(float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t sign = bits >> 31;
  const std::uint32_t e = (bits >> 23) & 0xFF;
  const std::uint32_t m = bits & 0x7FFFFF;
  if (e == 0xFF && m != 0) return std::bit_cast<float>(bits | 0x00400000u);
  if (e == 0) return std::bit_cast<float>(sign ? 0xFF800000u : 0x7F800000u);
  if (sign) return std::bit_cast<float>(0xFFC00000u);
  if (e == 0xFF) return 0.0f;

  // x = r * 2^(e - k) with e - k even, r in [1, 2) for odd e and [0.5, 1) for even e.
  const bool odd = (e & 1) != 0;
  const std::int32_t k = odd ? 127 : 126;
  const std::uint32_t key = odd ? 0x800000u + m : m;

  // Branch-free bisection: the largest i with RSQRT_KEYS[i] <= key.
  std::size_t i = 0;
  for (std::size_t step : {2040u, 1020u, 510u, 255u, 127u, 64u, 32u, 16u, 8u, 4u, 2u, 1u}) {
    const std::size_t probe = i + step;
    i = (probe < RSQRT_ENTRIES && RSQRT_KEYS[probe] <= key) ? probe : i;
  }
  i = (i + 1 < RSQRT_ENTRIES && RSQRT_KEYS[i + 1] <= key) ? i + 1 : i;

  const std::int32_t half = (static_cast<std::int32_t>(e) - k) / 2;
  const std::uint32_t shift = static_cast<std::uint32_t>(-half) << 23;
  return std::bit_cast<float>(RSQRT_VALUES[i] + shift);
}

void mat4_mul(Mat4& dst, const Mat4& a, const Mat4& b) {
  const Mat4 bb = b;
  for (int i = 0; i < 4; ++i) {
    const float a0 = a[4 * i], a1 = a[4 * i + 1], a2 = a[4 * i + 2], a3 = a[4 * i + 3];
    float row[4];
    for (int j = 0; j < 4; ++j) {
      // Each product and sum is its own f32 rounding; the build forbids contraction.
      float s = a0 * bb[j];
      s = s + a1 * bb[4 + j];
      s = s + a2 * bb[8 + j];
      s = s + a3 * bb[12 + j];
      row[j] = s;
    }
    for (int j = 0; j < 4; ++j) dst[4 * i + j] = row[j];
  }
}

}  // namespace velk::core
