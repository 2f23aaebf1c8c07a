// SPDX-License-Identifier: MIT
// A C++ program that includes the C interface and the C++ headers
// together: the C names (global, extern "C") and the C++ names (namespace
// subprog) live side by side, and reach the same routines and the same
// state (the basic generator's sequence, the seed source mn).
#include <cstdio>
#include <iostream>

#include <subprog/subprog.h>
#include <subprog/subprog.hpp>

// The C functions throw nothing, as C++ sees them.
static_assert(noexcept(::sign_int(1)));
static_assert(noexcept(::cprintf("%d", 1)));

int main() {
  char text[32];
  const int length = ::number_text(::fact(10), text, sizeof text);
  std::cout << "number_text " << text << ' ' << length << ' '
            << subprog::number_text(subprog::fact(10)) << '\n';
  std::cout << "sign " << ::sign_int(-3) << ' ' << subprog::sign(-3) << ' ' << ::sign_double(0.5)
            << ' ' << subprog::sign(0.5) << '\n';
  // One sequence: the C name takes the first value, the C++ name the next.
  const double first = ::ch();
  const double second = subprog::ch();
  std::printf("ch %.17g %.17g\n", first * 33554432.0, second * 33554432.0);
  subprog::mn = 5.0;
  const double seen = ::subprog_get_mn();
  ::subprog_set_mn(7.0);
  std::printf("mn %.17g %.17g\n", seen, subprog::mn);
  int x = 1;
  int y = 2;
  ::swap_int(&x, &y);
  subprog::swap(x, y);
  ::swap_int(&x, &y);
  std::cout << "swap " << x << ' ' << y << '\n';
  std::cout << "grad ";
  ::grad(1.0, '3');
  std::cout << ' ';
  subprog::grad(1.0, '3');
  std::cout << '\n';
  return 0;
}
