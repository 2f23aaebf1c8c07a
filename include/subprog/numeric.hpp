// SPDX-License-Identifier: MIT
// Sign, absolute value, exchange and factorial.
//
// Integer forms work as the 16-bit int and 32-bit long of the original
// machine: arguments wrap modulo 2^16 (2^32) and so do the results.
#pragma once

#include <subprog/requires_cxx20.hpp>
#if __cplusplus >= 202002L

namespace subprog {

int sign(int a);
int sign(double a);

int abs1(int i);
double abs1(double a);
long abs1(long i);

void swap(int& x, int& y);
void swap(double& x, double& y);

// m! as a double, the product formed from the top down. A negative m writes
// "error m! m<0" to std::cout and returns m.
double fact(int m);

}  // namespace subprog

#endif  // __cplusplus >= 202002L
