/*
 * Moves a bounded value in steps of a hundredth, carrying whole units into it, and picks one of
 * three starting settings by difficulty.
 */
#include "velk/core/world/rank.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "velk/base/panic.hpp"

namespace velk::core {

void RankCounter::add_hundredths(std::int32_t n) {
  // 64-bit sums: neither the carry nor the value can overflow.
  const std::int64_t sum = std::int64_t{hundredths} + n;
  std::int64_t carry = sum / 100;
  std::int64_t rest = sum % 100;
  // Division truncates toward zero, so negative sums are corrected to keep the rest in 0 to 99:
  // -30 becomes carry -1, rest 70.
  if (rest < 0) {
    rest += 100;
    carry -= 1;
  }
  hundredths = static_cast<std::int32_t>(rest);
  if (minimum > maximum) base::panic(fmt::format("min > max. min = {}, max = {}", minimum, maximum));
  value = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{value} + carry, minimum, maximum));
}

RankCounter RankCounter::for_difficulty(std::int32_t difficulty) {
  if (difficulty <= 1) return {10, 16, 8, 0};
  if (difficulty <= 3) return {8, 12, 8, 0};
  return {16, 16, 15, 0};
}

}  // namespace velk::core
