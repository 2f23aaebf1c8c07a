// SPDX-License-Identifier: MIT
// The parent project's own program: the standard it was compiled at, which
// is the parent's (here the compiler's default), whatever the library it
// takes in asks for its own targets.
#include <cstdio>

int main() {
  std::printf("standard %ld\n", static_cast<long>(__cplusplus));
  return 0;
}
