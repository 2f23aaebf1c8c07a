// SPDX-License-Identifier: MIT
// The C interface (<subprog/subprog.h>) of numeric.hpp: one name for each
// of the C++ overloads, swap by pointer.
#include <subprog/numeric.hpp>
#include <subprog/subprog.h>

extern "C" {

int sign_int(int a) noexcept { return subprog::sign(a); }

int sign_double(double a) noexcept { return subprog::sign(a); }

int abs1_int(int i) noexcept { return subprog::abs1(i); }

double abs1_double(double a) noexcept { return subprog::abs1(a); }

long abs1_long(long i) noexcept { return subprog::abs1(i); }

void swap_int(int* x, int* y) noexcept { subprog::swap(*x, *y); }

void swap_double(double* x, double* y) noexcept { subprog::swap(*x, *y); }

double fact(int m) noexcept { return subprog::fact(m); }

}  // extern "C"
