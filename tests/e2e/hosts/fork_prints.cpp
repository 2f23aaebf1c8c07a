// SPDX-License-Identifier: MIT
// A forked child prints lines and ends; the parent's next lines go below
// them, and with the library a console line below those.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#ifdef HOST_LIBRARY
#include <subprog/console.hpp>
#endif

int main() {
  std::printf("parent one\n");
  const pid_t pid = fork();
  if (pid < 0) return 3;
  if (pid == 0) {
    std::printf("child one\n");
    std::printf("child two\n");
    std::exit(0);
  }
  int status = 0;
  (void)waitpid(pid, &status, 0);
  std::printf("parent two\n");
#ifdef HOST_LIBRARY
  subprog::cprintf("console");
  std::printf("\n");
#endif
  return 0;
}
