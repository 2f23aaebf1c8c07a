#include <cmath>

#include "lib/int16.hpp"
#include "platform/fpenv.hpp"
#include "subprog/numeric.hpp"

namespace subprog {

int abs1(int i) {
  // The negation wraps in 16 bits: -32768 stays -32768.
  const short i16 = detail::to_int16(i);
  return i16 < 0 ? detail::to_int16(-static_cast<long>(i16)) : i16;
}

long abs1(long i) {
  // The negation wraps in 32 bits: -2147483648 stays -2147483648.
  const std::int32_t i32 = detail::to_int32(i);
  return i32 < 0 ? detail::to_int32(-static_cast<long>(i32)) : i32;
}

double abs1(double a) {
  // The argument passes through the extended registers, where a signalling
  // NaN raises invalid operation; the sign bit is then cleared.
  platform::fp_guard guard;
  platform::fp_fence(a);
  double result = static_cast<double>(std::fabs(static_cast<long double>(a)));
  platform::fp_fence(result);
  return result;
}

}  // namespace subprog
