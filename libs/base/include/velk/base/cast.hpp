// Numeric conversions without undefined behaviour: float-to-int casts that
// saturate (NaN gives 0), and wrapping integer arithmetic done in unsigned types.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace velk::base {

// Truncates toward zero like a C cast, but values beyond the target's range
// clamp to its limits and NaN becomes 0.
template <std::integral I, std::floating_point F>
constexpr I saturating_cast(F v) {
  if (v != v) return 0;
  // Compare in long double-free arithmetic: the limits as F may round up, so
  // test with >= against the exclusive upper bound 2^digits.
  constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
  constexpr F hi_excl = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
  if (v <= lo) return std::numeric_limits<I>::min();
  if (v >= hi_excl) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

// Integer narrowing that clamps instead of wrapping.
template <std::integral To, std::integral From>
constexpr To clamp_cast(From v) {
  if (std::cmp_less(v, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(v, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(v);
}

// Two's-complement wrapping arithmetic on signed values, as the game's
// 32-bit registers behave.
template <std::signed_integral I>
constexpr I wrapping_add(I a, I b) {
  using U = std::make_unsigned_t<I>;
  return static_cast<I>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}
template <std::signed_integral I>
constexpr I wrapping_sub(I a, I b) {
  using U = std::make_unsigned_t<I>;
  return static_cast<I>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
}
template <std::signed_integral I>
constexpr I wrapping_mul(I a, I b) {
  using U = std::make_unsigned_t<I>;
  return static_cast<I>(static_cast<U>(static_cast<U>(a) * static_cast<U>(b)));
}
template <std::signed_integral I>
constexpr I wrapping_neg(I a) {
  using U = std::make_unsigned_t<I>;
  return static_cast<I>(static_cast<U>(U(0) - static_cast<U>(a)));
}

// Saturating addition of counters (score-record counters stop at their cap).
template <std::integral I>
constexpr I saturating_add(I a, I b, I cap = std::numeric_limits<I>::max()) {
  using W = std::conditional_t<std::is_signed_v<I>, std::int64_t, std::uint64_t>;
  const W s = static_cast<W>(a) + static_cast<W>(b);
  return s > static_cast<W>(cap) ? cap : static_cast<I>(s);
}

}  // namespace velk::base
