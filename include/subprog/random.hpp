// SPDX-License-Identifier: MIT
// Pseudo-random generators: one multiplicative congruential step
// (multiplier 3125, modulus 2^26) computed in extended precision.
//
// The range routines take the upper bound first. Integer forms work as
// 16-bit integers: arguments are taken modulo 2^16 and the result lies in
// -32768..32767.
#pragma once

#include <subprog/requires_cxx20.hpp>
#if __cplusplus >= 202002L

namespace subprog {

// The basic sequence (seed 5 at program start): a value in [-1, 1).
double ch();

// The next value of the basic sequence mapped between min and max.
int chr(int max, int min);
double chr(double max, double min);

// As chr, each overload from a private sequence (seeds 5 and 7).
int chr1(int max, int min);
double chr1(double max, double min);

// As ch, from a private sequence seeded from `mn` at the first call.
double chmn();

// Seed source of chmn; 0.0 at program start.
extern double mn;

}  // namespace subprog

#endif  // __cplusplus >= 202002L
