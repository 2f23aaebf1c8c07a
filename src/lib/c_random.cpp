// SPDX-License-Identifier: MIT
// The C interface (<subprog/subprog.h>) of random.hpp: one name for each of
// the C++ overloads, and the seed source subprog::mn through two functions
// (a C global of that name would meet a program's own at link time).
#include <subprog/random.hpp>
#include <subprog/subprog.h>

extern "C" {

double ch(void) noexcept { return subprog::ch(); }

int chr_int(int max, int min) noexcept { return subprog::chr(max, min); }

double chr_double(double max, double min) noexcept { return subprog::chr(max, min); }

int chr1_int(int max, int min) noexcept { return subprog::chr1(max, min); }

double chr1_double(double max, double min) noexcept { return subprog::chr1(max, min); }

double chmn(void) noexcept { return subprog::chmn(); }

double subprog_get_mn(void) noexcept { return subprog::mn; }

void subprog_set_mn(double seed) noexcept { subprog::mn = seed; }

}  // extern "C"
