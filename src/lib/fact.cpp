#include <cmath>
#include <iostream>

#include "lib/int16.hpp"
#include "platform/fpenv.hpp"
#include "platform/stdout.hpp"
#include "subprog/numeric.hpp"

namespace subprog {
namespace {

// The product m * (m - 1) * ... * 2, formed from the top down and rounded
// to double at each step; the store that passes the largest double traps.
double descending_product(short m) {
  double P = m;
  while (m > 2) {
    m = static_cast<short>(m - 1);
    P = static_cast<double>(static_cast<long double>(m) * static_cast<long double>(P));
    platform::fp_fence(P);
  }
  return P;
}

}  // namespace

double fact(int m) {
  const short m16 = detail::to_int16(m);
  double P = 1.0;
  {
    platform::fp_guard guard;
    // Step 1: the product; 1 for 0, the argument itself below 3.
    if (m16 != 0) P = descending_product(m16);
  }
  // Step 2: a negative argument is reported and given back.
  if (m16 < 0) {
    platform::use_text_stdout();
    std::cout << "error m! m<0";
  }
  // Step 3: rounded to the nearest integer, which every product already is.
  platform::fp_guard guard;
  platform::fp_fence(P);
  double result = std::floor(static_cast<double>(static_cast<long double>(P) + 0.5L));
  platform::fp_fence(result);
  return result;
}

}  // namespace subprog
