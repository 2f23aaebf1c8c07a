// SPDX-License-Identifier: MIT
#include "subprog/numeric.hpp"

namespace subprog {

void swap(int& x, int& y) {
  int t = x;
  x = y;
  y = t;
}

// With x and y the same variable, its value stays.
void swap(double& x, double& y) {
  double t = x;
  x = y;
  y = t;
}

}  // namespace subprog
