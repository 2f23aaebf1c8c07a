// SPDX-License-Identifier: MIT
// A user's program of the subprog library: every public header through the
// umbrella header, and a few routines whose results are fixed (the first
// value of the basic generator, a factorial, an angle, the sign) written to
// std::cout, which the library puts in DOS text mode (LF out as CR LF).
// Numbers go out in the library's own number text.
#include <iostream>

#include <subprog/subprog.hpp>

int main() {
  std::cout << "subprog consumer\n";
  std::cout << "ch " << subprog::number_text(subprog::ch()) << '\n';
  std::cout << "fact " << subprog::number_text(subprog::fact(10)) << '\n';
  std::cout << "grad ";
  subprog::grad(1.0, '3');
  std::cout << '\n';
  std::cout << "sign " << subprog::sign(-7) << '\n';
  return 0;
}
