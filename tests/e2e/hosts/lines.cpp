// SPDX-License-Identifier: MIT
// Lines through printf, puts and std::cout, a line read with fgets and
// written back, and, with the library, a console line at the cursor: the
// plainest host, on which the others build.
#include <cstdio>
#include <iostream>

#ifdef HOST_LIBRARY
#include <subprog/subprog.hpp>
#endif

int main() {
  std::printf("one\n");
  std::puts("two");
  std::cout << "three" << std::endl;
  char line[128];
  if (std::fgets(line, sizeof line, stdin) != nullptr) std::printf("read %s", line);
#ifdef HOST_LIBRARY
  subprog::cprintf("console");
  std::printf("\n");
#endif
  return 0;
}
