// SPDX-License-Identifier: MIT
// Started with standard output closed: printf's text has nowhere to go, so
// fflush fails with EBADF, and the next open gets descriptor 1, as in any
// program. With the library the console is used first (a line at the
// cursor, and a key waited for), so that its terminal and its signal
// channel are open by then.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

#ifdef HOST_LIBRARY
#include <subprog/console.hpp>
#endif

int main() {
#ifdef HOST_LIBRARY
  subprog::cprintf("console");
  const int key = subprog::getch();
  subprog::cprintf(" key %c", key);
#endif
  std::printf("lost\n");
  errno = 0;
  const int flushed = std::fflush(stdout);
  const char* error = errno != 0 ? strerrorname_np(errno) : "none";
  const int next = ::open("/dev/null", O_RDONLY);
  std::fprintf(stderr, "\nfflush %d %s\nopen %d\n", flushed, error, next);
  return 0;
}
