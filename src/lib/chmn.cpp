// SPDX-License-Identifier: MIT
#include "numeric/generator.hpp"
#include "subprog/random.hpp"

namespace subprog {

double mn = 0.0;

namespace {

// Set by the first call of chmn, which copies the global mn into the seed;
// later assignments to the global do not reach the sequence.
int chmn_started = 0;
double chmn_seed = 0.0;

}  // namespace

double chmn() {
  if (chmn_started == 0) {
    chmn_started = 1;
    chmn_seed = mn;
  }
  return platform::generator_step(chmn_seed);
}

}  // namespace subprog
