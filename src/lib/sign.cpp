// SPDX-License-Identifier: MIT
#include "numeric/extended.hpp"
#include "numeric/int16.hpp"
#include "subprog/numeric.hpp"

namespace subprog {

int sign(int a) {
  const short a16 = platform::to_int16(a);
  int j = 0;
  if (a16 > 0) j = 1;
  if (a16 < 0) j = -1;
  if (a16 == 0) j = 0;
  return j;
}

int sign(double a) {
  using platform::extended;
  using platform::kZero;
  constexpr extended kMinusZero{-0.0};
  // Loading a signalling NaN is an invalid operation, and both tests are
  // ordered comparisons, for which a quiet NaN is one as well: each ends
  // the program with the "Domain" report.
  const extended x(a);
  int i = 0;
  if (kZero < x) i = 1;
  if (x < kMinusZero) i = -1;
  return i;
}

}  // namespace subprog
