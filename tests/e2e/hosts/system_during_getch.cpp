// SPDX-License-Identifier: MIT
// system() while another thread waits for a key: the child prints a line
// and ends, and the key typed after that reaches the waiting getch, not
// echoed.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host_keys.hpp"

int main() {
  host::keys_at_start(false);
  std::printf("waiting\n");
  int key = -1;
  std::thread waiter([&key] { key = host::getch(); });
  usleep(300 * 1000);  // the waiter in its wait
  const int status = std::system("echo child ran");
  waiter.join();
  std::printf("getch gave %c, system %d\n", key, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
