// SPDX-License-Identifier: MIT
// Ends through a floating-point error of a library routine, or shows that
// the program's own arithmetic after the routines keeps IEEE behaviour.
//
//   fp_report fact171    writes "held" to std::cout, then calls fact(171)
//   fp_report sign-nan   calls sign with a quiet NaN
//   fp_report chmn       sets mn to 1e305, then calls chmn
//   fp_report own        calls routines, then prints its own 1.0 / 0.0,
//                        whether 0.0 / 0.0 is a NaN, and DBL_MAX * 2;
//                        exits 0
//
// An exit handler writes "exit handler" to standard error: it must not run
// on the error paths.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

#include "subprog/numeric.hpp"
#include "subprog/random.hpp"

namespace {

volatile double zero = 0.0;
volatile double one = 1.0;
volatile double largest = std::numeric_limits<double>::max();

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* mode = argv[1];
  std::atexit([] { std::fputs("exit handler\n", stderr); });
  std::cout << "held";
  if (std::strcmp(mode, "fact171") == 0) {
    subprog::fact(171);
  } else if (std::strcmp(mode, "sign-nan") == 0) {
    subprog::sign(std::numeric_limits<double>::quiet_NaN());
  } else if (std::strcmp(mode, "chmn") == 0) {
    subprog::mn = 1e305;
    subprog::chmn();
  } else if (std::strcmp(mode, "own") == 0) {
    subprog::fact(170);
    subprog::sign(-1.0);
    subprog::chr(10.0, 0.0);
    const double quotient = one / zero;
    const double invalid = zero / zero;
    const double overflow = largest * 2.0;
    std::cout << " " << quotient << " " << (std::isnan(invalid) ? "nan" : "number") << " "
              << overflow << "\n";
    return 0;
  } else {
    return 2;
  }
  std::cout << " returned\n";
  return 1;
}
