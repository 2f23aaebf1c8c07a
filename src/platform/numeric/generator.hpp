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
  // Each value below is rounded to double where it is stored.
  const auto k = static_cast<double>(extended(seed) * kMultiplier);
  // The quotient is rounded as the argument of floor.
  const auto q = static_cast<double>(extended(k) / kModulus);
  const double f = platform::floor(q);
  const auto mn1 = static_cast<double>(extended(k) - extended(f) * kModulus);
  seed = mn1;
  return static_cast<double>(extended(mn1) / kHalfModulus + kMinusOne);
}

// A generator value `l` mapped to an integer between `min` and `max`, both
// taken as 16-bit ints.
inline int map_to_int(double l, int max, int min) {
  const std::int16_t max16 = to_int16(max);
  const std::int16_t min16 = to_int16(min);
  // The difference wraps as 16-bit arithmetic does.
  const std::int16_t d = to_int16(max16 - min16);
  // The point in the range, rounded as the argument of floor.
  const auto x =
      static_cast<double>((extended(d) * kHalf) * (extended(l) + kOne) + extended(min16));
  // Its floor, moved by one half and truncated toward zero; the int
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
