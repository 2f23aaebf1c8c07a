// SPDX-License-Identifier: MIT
// fclose(stdin) with its result and errno on standard error, then what
// stdio and std::cin read from the closed stream. With the argument
// "console", a console line before the close (the session then holds the
// terminal) and a key read after it, whose code goes to standard output.
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string_view>

#ifdef HOST_LIBRARY
#include <subprog/subprog.hpp>
#endif

int main(int argc, char** argv) {
  const bool console = argc > 1 && std::string_view(argv[1]) == "console";
#ifdef HOST_LIBRARY
  if (console) subprog::cprintf("console before the close\r\n");
#endif
  errno = 0;
  const int closed = std::fclose(stdin);
  std::fprintf(stderr, "fclose %d errno %d\n", closed, errno);
  errno = 0;
  const int ch = std::getchar();
  std::fprintf(stderr, "getchar %d errno %d\n", ch, errno);
  char line[64];
  errno = 0;
  const char* got = std::fgets(line, sizeof line, stdin);
  std::fprintf(stderr, "fgets %s errno %d\n", got == nullptr ? "null" : "a line", errno);
  int number = 0;
  std::cin >> number;
  std::fprintf(stderr, "std::cin %s\n", std::cin.fail() ? "failed" : "read");
#ifdef HOST_LIBRARY
  if (console) std::printf("getch %d\n", subprog::getch());
#else
  (void)console;
#endif
  std::printf("done\n");
  return 0;
}
