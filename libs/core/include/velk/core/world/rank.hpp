// The rank: the difficulty value that enemy scripts read (register 10041).
// Play adds and takes hundredths; a full hundred moves the value by one,
// which always stays between the minimum and the maximum.
#pragma once

#include <cstdint>

namespace velk::core {

struct RankCounter {
  std::int32_t value = 0;
  std::int32_t maximum = 0;
  std::int32_t minimum = 0;
  std::int32_t hundredths = 0;  // 0..99

  // Adds n hundredths (n may be negative): the value moves by the hundreds
  // carried (floor division), the hundredths stay in 0..99 and the value is
  // clamped into [minimum, maximum]. A minimum above the maximum stops the
  // program.
  void add_hundredths(std::int32_t n);

  // (value, maximum, minimum) for a difficulty: (10, 16, 8) for 0 and 1,
  // (8, 12, 8) for 2 and 3, (16, 16, 15) for 4 and above; hundredths 0.
  static RankCounter for_difficulty(std::int32_t difficulty);

  friend bool operator==(const RankCounter&, const RankCounter&) = default;
};

}  // namespace velk::core
