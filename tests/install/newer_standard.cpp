// SPDX-License-Identifier: MIT
// A program of a newer standard than the library's, C++23: it stays at its
// own standard with the library's pkg-config flags and CMake targets, which
// ask for C++20 as a minimum and name no standard of their own.
#include <iostream>

#include <subprog/numeric.hpp>

static_assert(__cplusplus > 202002L,
              "built at C++20 or older: the library's flags set the standard");

int main() {
  std::cout << "sign " << subprog::sign(-7) << '\n';
  return 0;
}
