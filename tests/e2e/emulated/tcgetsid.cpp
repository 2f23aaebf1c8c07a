// SPDX-License-Identifier: MIT
// Preloaded into the programs that the end-to-end tests run under qemu's
// user-mode emulator (cross builds only; tests/e2e/CMakeLists.txt).
//
// qemu-user 7.2 (Debian 12's) passes the TIOCGSID ioctl, by which the C
// library's tcgetsid asks for a terminal's session, as one that reads from
// the program's memory instead of one that writes to it: the program gets
// back whatever its variable held, and takes its own controlling terminal
// for someone else's. This tcgetsid answers the same question by the
// C library's other route, the terminal's foreground process group and that
// group's session, both of which the emulator passes correctly.
#include <termios.h>
#include <unistd.h>

#include <cerrno>

extern "C" pid_t tcgetsid(int fd) noexcept {
  const pid_t group = tcgetpgrp(fd);
  if (group == -1) return -1;
  const pid_t session = getsid(group);
  if (session == -1 && errno == ESRCH) errno = ENOTTY;
  return session;
}
