// The generator step and the range mappings shared by ch, chr, chr1 and
// chmn. Callers hold a platform::fp_guard around them.
#pragma once

#include <cmath>

#include "lib/int16.hpp"
#include "platform/fpenv.hpp"

namespace subprog::detail {

// One multiplicative congruential step, multiplier 3125 and modulus 2^26,
// on `seed`; returns the new seed mapped to [-1, 1).
inline double generator_step(double& seed) {
  // Step 1: k = s * 3125, stored.
  double k = static_cast<double>(static_cast<long double>(seed) * 3125.0L);
  platform::fp_fence(k);
  // Step 2: the quotient, rounded as the argument of floor.
  double q = static_cast<double>(static_cast<long double>(k) / 67108864.0L);
  // Step 3: the whole multiples of the modulus.
  double f = std::floor(q);
  // Step 4: the remainder, stored.
  double mn1 =
      static_cast<double>(static_cast<long double>(k) - static_cast<long double>(f) * 67108864.0L);
  platform::fp_fence(mn1);
  // Step 5: the seed moves on.
  seed = mn1;
  // Step 6: the value, delivered as a double.
  double value = static_cast<double>(static_cast<long double>(mn1) / 33554432.0L + -1.0L);
  platform::fp_fence(value);
  return value;
}

// A generator value `l` mapped to an integer between `min` and `max`, both
// taken as 16-bit ints.
inline int map_to_int(double l, int max, int min) {
  const short max16 = to_int16(max);
  const short min16 = to_int16(min);
  // Step 1: the difference in 16-bit arithmetic.
  const short d = to_int16(max16 - min16);
  // Step 2: the point in the range, rounded as the argument of floor.
  double x = static_cast<double>((static_cast<long double>(d) * 0.5L) *
                                     (static_cast<long double>(l) + 1.0L) +
                                 static_cast<long double>(min16));
  // Step 3: its floor, moved by one half and truncated toward zero; the int
  // keeps the low 16 bits. |n| < 2^17, so n + 0.5 is exact in a double as
  // well, which lets the truncation use the SSE conversion instead of an
  // x87 one that reloads the control word (about 70 ns under the guard).
  double n = std::floor(x);
  long double half_up = static_cast<long double>(n) + 0.5L;
  long truncated = static_cast<long>(static_cast<double>(half_up));
  platform::fp_fence(truncated);
  return to_int16(truncated);
}

// A generator value `l` mapped to a double between `min` and `max`.
inline double map_to_double(double l, double max, double min) {
  double result =
      static_cast<double>(((static_cast<long double>(max) - static_cast<long double>(min)) * 0.5L) *
                              (static_cast<long double>(l) + 1.0L) +
                          static_cast<long double>(min));
  platform::fp_fence(result);
  return result;
}

}  // namespace subprog::detail
