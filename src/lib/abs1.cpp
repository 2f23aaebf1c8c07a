// SPDX-License-Identifier: MIT
#include "numeric/extended.hpp"
#include "numeric/int16.hpp"
#include "subprog/numeric.hpp"

namespace subprog {

int abs1(int i) {
  // The negation wraps in 16 bits: -32768 stays -32768.
  const short i16 = platform::to_int16(i);
  return i16 < 0 ? platform::to_int16(-static_cast<long>(i16)) : i16;
}

long abs1(long i) {
  // The negation wraps in 32 bits: -2147483648 stays -2147483648.
  const std::int32_t i32 = platform::to_int32(i);
  return i32 < 0 ? platform::to_int32(-static_cast<long>(i32)) : i32;
}

double abs1(double a) {
  // The argument is widened, where a signalling NaN is an invalid
  // operation; the sign is cleared, and the value stored again.
  return static_cast<double>(platform::abs(platform::extended(a)));
}

}  // namespace subprog
