// SPDX-License-Identifier: MIT
#include "numeric/generator.hpp"
#include "subprog/random.hpp"

namespace subprog {
namespace {

// Each overload runs a sequence of its own, which no other routine touches.
double chr1_int_seed = 5.0;
double chr1_double_seed = 7.0;

}  // namespace

int chr1(int max, int min) {
  double l = platform::generator_step(chr1_int_seed);
  return platform::map_to_int(l, max, min);
}

double chr1(double max, double min) {
  double l = platform::generator_step(chr1_double_seed);
  return platform::map_to_double(l, max, min);
}

}  // namespace subprog
