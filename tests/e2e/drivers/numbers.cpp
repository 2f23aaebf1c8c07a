// SPDX-License-Identifier: MIT
// Reads requests from standard input, one a line, and answers each on a line
// of its own on std::cout:
//
//   n VALUE        the number text of VALUE
//   g|c|3 ANGLE    what grad writes for ANGLE (radians) with that mark
//
// VALUE and ANGLE are read by strtod (decimal or hex float).
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "subprog/grad.hpp"

int main() {
  char line[128];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    if (line[0] == '\0' || line[1] != ' ') return 2;
    const double value = std::strtod(line + 2, nullptr);
    if (line[0] == 'n') {
      std::cout << subprog::number_text(value);
    } else {
      subprog::grad(value, line[0]);
    }
    std::cout << '\n';
  }
  return 0;
}
