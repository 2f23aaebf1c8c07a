// SPDX-License-Identifier: MIT
// freopen(PATH, "w", stdout): a line before it, then printf, std::cout and
// putchar into the reopened file; what freopen returned and the descriptor
// stdout then has go to standard error. The library builds draw a console
// line before and after the reopen.
#include <cerrno>
#include <cstdio>
#include <iostream>

#ifdef HOST_LIBRARY
#include <subprog/subprog.hpp>
#endif

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::printf("on the terminal\n");
#ifdef HOST_LIBRARY
  subprog::cprintf("console before\r\n");
#endif
  errno = 0;
  const FILE* reopened = std::freopen(argv[1], "w", stdout);
  std::fprintf(stderr, "freopen %s errno %d\n",
               reopened == nullptr  ? "null"
               : reopened == stdout ? "stdout"
                                    : "another stream",
               reopened == nullptr ? errno : 0);
  errno = 0;
  const int printed = std::printf("printf in the file\n");
  std::fprintf(stderr, "printf %d errno %d\n", printed, printed < 0 ? errno : 0);
  std::cout << "std::cout in the file" << std::endl;
  std::fprintf(stderr, "std::cout %s\n", std::cout.good() ? "good" : "failed");
  std::putchar('x');
  std::putchar('\n');
  std::fprintf(stderr, "fileno %d\n", reopened == nullptr ? -1 : fileno(stdout));
#ifdef HOST_LIBRARY
  subprog::cprintf("console after");
#endif
  return 0;
}
