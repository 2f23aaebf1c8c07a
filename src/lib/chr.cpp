// SPDX-License-Identifier: MIT
#include "numeric/generator.hpp"
#include "subprog/random.hpp"

namespace subprog {

int chr(int max, int min) {
  double l = ch();
  return platform::map_to_int(l, max, min);
}

double chr(double max, double min) {
  double l = ch();
  return platform::map_to_double(l, max, min);
}

}  // namespace subprog
