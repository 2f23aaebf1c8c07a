// SPDX-License-Identifier: MIT
// The ways out that skip exit's handlers: _exit, _Exit and quick_exit
// after a line and, with the library, a console call in colour; each ends
// with a status of its own. "child-_exit" forks a child that ends by _exit
// and, in the `subprog` build, reports whether the terminal is still in
// the session's key mode afterwards (a child's end must leave its parent's
// session alone).
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#ifdef HOST_LIBRARY
#include <subprog/subprog.hpp>
#endif

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string_view how = argv[1];
  std::printf("before the end\n");
#ifdef HOST_LIBRARY
  subprog::textcolor(12);
  subprog::cprintf("console call");
#endif
  if (how == "_exit") _exit(3);
  if (how == "_Exit") std::_Exit(4);
  if (how == "quick_exit") std::quick_exit(5);
  if (how == "child-_exit") {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return 6;
#ifdef HOST_SUBPROG
    termios now{};
    const bool keys = tcgetattr(0, &now) == 0 && (now.c_lflag & ICANON) == 0;
    std::printf("\nkey mode %s\n", keys ? "kept" : "lost");
#endif
    return 0;
  }
  return 2;
}
