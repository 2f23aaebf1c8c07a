// SPDX-License-Identifier: MIT
// A child program that leaves the terminal raw (stty raw -echo, as a
// full-screen program killed on the way does), then a key wait: Ctrl-C
// there ends the program by SIGINT, as at any key wait, and the terminal
// ends as the program found it. Built without the library, the program
// does that itself (host_keys.hpp).
#include <cstdio>
#include <cstdlib>

#include "host_keys.hpp"

int main() {
  host::keys_at_start(true);
#ifdef HOST_LIBRARY
  subprog::cprintf("start\r\n");
#else
  std::printf("start\r\n");
  std::fflush(stdout);
#endif
  (void)std::system("stty raw -echo");
  std::printf("press");
  std::fflush(stdout);
  const int key = host::getch();
  std::printf("\r\ngot %d\r\n", key);
  return 0;
}
