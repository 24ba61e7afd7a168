// The tables behind fmath_rsqrt: entry i of RSQRT_KEYS is the first 24-bit key
// of the range that maps to RSQRT_VALUES[i].
#pragma once

#include <array>
#include <cstdint>

namespace velk::core {

inline constexpr std::size_t RSQRT_ENTRIES = 4080;

extern const std::array<std::uint32_t, RSQRT_ENTRIES> RSQRT_KEYS;

// The results: every f32 bit pattern from 0x3FB50000 down to 0x3F350800 in
// steps of 0x800 (12 explicit mantissa bits), less sixteen patterns that no
// key range needs.
inline constexpr std::array<std::uint32_t, 16> RSQRT_SKIPPED = {
    0x3FB3F800, 0x3FAEA800, 0x3FAA6000, 0x3FA98000, 0x3F7F8000, 0x3F7F0000, 0x3F7E0800, 0x3F7D8800,
    0x3F7C1800, 0x3F77E800, 0x3F770000, 0x3F708800, 0x3F6A2800, 0x3F64F800, 0x3F63E800, 0x3F54A800,
};

constexpr std::array<std::uint32_t, RSQRT_ENTRIES> make_rsqrt_values() {
  std::array<std::uint32_t, RSQRT_ENTRIES> out{};
  std::size_t n = 0;
  for (std::uint32_t b = 0x3FB50000; b >= 0x3F350800 && n < RSQRT_ENTRIES; b -= 0x800) {
    bool skipped = false;
    for (std::uint32_t s : RSQRT_SKIPPED) skipped = skipped || s == b;
    if (!skipped) out[n++] = b;
  }
  return out;
}

inline constexpr std::array<std::uint32_t, RSQRT_ENTRIES> RSQRT_VALUES = make_rsqrt_values();
static_assert(RSQRT_VALUES[RSQRT_ENTRIES - 1] == 0x3F350800);
static_assert(RSQRT_VALUES[1693] == 0x3F7FF800);

}  // namespace velk::core
