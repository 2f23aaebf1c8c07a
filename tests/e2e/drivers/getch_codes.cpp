// SPDX-License-Identifier: MIT
// Reads keys with getch() and prints each on its own line of standard
// output as soon as it is read: a plain key as its code, an extended key as
// "0 SCAN". Ends after Esc (code 27), which it prints too; Ctrl-C is the
// terminal's interrupt key. A test types key strings with a separator key
// between them and splits the lines there.
#include <cstdio>

#include <subprog/console.hpp>

int main() {
  for (;;) {
    const int code = subprog::getch();
    if (code == 0) {
      const int scan = subprog::getch();
      std::printf("0 %d\n", scan);
    } else {
      std::printf("%d\n", code);
    }
    if (std::fflush(stdout) != 0) return 1;
    if (code == 27) return 0;
  }
}
