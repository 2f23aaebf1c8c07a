// SPDX-License-Identifier: MIT
// The parent's program of the library, linked with subprog::subprog
// (`streams`) and with subprog::core (`core`): it names one routine, so
// that the standard stream path comes in only by the link options of
// subprog::subprog (std::cout in DOS text mode, LF out as CR LF), and
// writes the standard it was compiled at, C++20 or later from the targets'
// compile feature.
#include <iostream>

#include <subprog/numeric.hpp>

int main() {
  std::cout << "sign " << subprog::sign(-7) << '\n';
  std::cout << "standard " << __cplusplus << '\n';
  return 0;
}
