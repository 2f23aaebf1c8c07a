// SPDX-License-Identifier: MIT
#include <cstdint>
#include <iostream>

#include "numeric/extended.hpp"
#include "numeric/int16.hpp"
#include "subprog/numeric.hpp"

namespace subprog {
namespace {

using platform::extended;
using platform::kHalf;

// The product m * (m - 1) * ... * 2, formed from the top down and rounded
// to double at each step; the store that passes the largest double is an
// overflow, which ends the program.
double descending_product(std::int16_t m) {
  auto P = static_cast<double>(extended(m));
  while (m > 2) {
    m = static_cast<std::int16_t>(m - 1);
    P = static_cast<double>(extended(m) * extended(P));
  }
  return P;
}

}  // namespace

double fact(int m) {
  const std::int16_t m16 = platform::to_int16(m);
  double P = 1.0;
  // 1 for 0; the argument itself below 3.
  if (m16 != 0) P = descending_product(m16);
  // A negative argument is reported, and returned as it is.
  if (m16 < 0) {
    std::cout << "error m! m<0";
  }
  // Rounded to the nearest integer, which every product already is;
  // the sum is rounded to double as floor's argument.
  return platform::floor(static_cast<double>(extended(P) + kHalf));
}

}  // namespace subprog
