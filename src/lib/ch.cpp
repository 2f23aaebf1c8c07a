// SPDX-License-Identifier: MIT
#include "numeric/generator.hpp"
#include "subprog/random.hpp"

namespace subprog {
namespace {

// The seed of the basic sequence, shared with both overloads of chr.
double ch_seed = 5.0;

}  // namespace

double ch() { return platform::generator_step(ch_seed); }

}  // namespace subprog
