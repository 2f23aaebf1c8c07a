// SPDX-License-Identifier: MIT
// The generator step and the range mappings shared by ch, chr, chr1 and
// chmn, in extended precision (platform::extended): each expression is
// evaluated there, and a double appears exactly where a value is stored,
// passed or returned.
#pragma once

#include <cstdint>

#include "numeric/extended.hpp"
#include "numeric/int16.hpp"

namespace subprog::platform {

// The constants of the recurrences, each exact.
inline constexpr extended kMultiplier{3125.0};
inline constexpr extended kModulus{67108864.0};      // 2^26
inline constexpr extended kHalfModulus{33554432.0};  // 2^25
inline constexpr extended kMinusOne{-1.0};

// One multiplicative congruential step, multiplier 3125 and modulus 2^26,
// on `seed`; returns the new seed mapped to [-1, 1).
inline double generator_step(double& seed) {
  // Step 1: k = s * 3125, stored.
  const auto k = static_cast<double>(extended(seed) * kMultiplier);
  // Step 2: the quotient, rounded as the argument of floor.
  const auto q = static_cast<double>(extended(k) / kModulus);
  // Step 3: the whole multiples of the modulus.
  const double f = platform::floor(q);
  // Step 4: the remainder, stored.
  const auto mn1 = static_cast<double>(extended(k) - extended(f) * kModulus);
  // Step 5: the seed moves on.
  seed = mn1;
  // Step 6: the value, delivered as a double.
  return static_cast<double>(extended(mn1) / kHalfModulus + kMinusOne);
}

// A generator value `l` mapped to an integer between `min` and `max`, both
// taken as 16-bit ints.
inline int map_to_int(double l, int max, int min) {
  const std::int16_t max16 = to_int16(max);
  const std::int16_t min16 = to_int16(min);
  // Step 1: the difference in 16-bit arithmetic.
  const std::int16_t d = to_int16(max16 - min16);
  // Step 2: the point in the range, rounded as the argument of floor.
  const auto x =
      static_cast<double>((extended(d) * kHalf) * (extended(l) + kOne) + extended(min16));
  // Step 3: its floor, moved by one half and truncated toward zero; the int
  // keeps the low 16 bits (|n| < 2^17, so the 32-bit truncation holds it).
  const double n = platform::floor(x);
  return to_int16(platform::truncate_to_int32(extended(n) + kHalf));
}

// A generator value `l` mapped to a double between `min` and `max`.
inline double map_to_double(double l, double max, double min) {
  return static_cast<double>(((extended(max) - extended(min)) * kHalf) * (extended(l) + kOne) +
                             extended(min));
}

}  // namespace subprog::platform
