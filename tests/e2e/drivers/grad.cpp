// SPDX-License-Identifier: MIT
// Calls grad once for each pair of arguments: an angle in radians (read by
// strtod: decimal, hex float, "nan", "inf") and a mark (the argument's first
// byte), in order, then returns 0.
//
//   grad 1 g -0x1.921fb54442d18p-1 3    writes "57 -45.0.0."
#include "subprog/grad.hpp"

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc % 2 != 1) return 2;
  for (int n = 1; n + 1 < argc; n += 2) {
    subprog::grad(std::strtod(argv[n], nullptr), argv[n + 1][0]);
  }
  return 0;
}
