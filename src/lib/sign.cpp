#include "lib/int16.hpp"
#include "platform/fpenv.hpp"
#include "subprog/numeric.hpp"

namespace subprog {

int sign(int a) {
  const short a16 = detail::to_int16(a);
  int j = 0;
  if (a16 > 0) j = 1;
  if (a16 < 0) j = -1;
  if (a16 == 0) j = 0;
  return j;
}

int sign(double a) {
  platform::fp_guard guard;
  platform::fp_fence(a);
  // Both tests are ordered comparisons: a NaN raises invalid operation,
  // which the guard traps.
  int i = 0;
  if (platform::ordered_less(0.0, a)) i = 1;
  if (platform::ordered_less(a, -0.0)) i = -1;
  return i;
}

}  // namespace subprog
