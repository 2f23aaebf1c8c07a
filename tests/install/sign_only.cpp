// SPDX-License-Identifier: MIT
// A user's program that names one routine of the library, sign, and nothing
// else of it: std::cout is in DOS text mode all the same (LF out as CR LF),
// as for a program that uses the routines that write to it.
#include <iostream>

#include <subprog/numeric.hpp>

int main() {
  std::cout << "sign " << subprog::sign(-7) << '\n';
  std::cout << "sign " << subprog::sign(0.5) << '\n';
  return 0;
}
