// SPDX-License-Identifier: MIT
// The "close stdout and check it" idiom: two lines, fclose(stdout) with its
// result and errno on standard error, then what stdio and std::cout do on
// the closed stream; with the argument "console", a console call after the
// close, and the exit after that.
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <iostream>
#include <string_view>

#ifdef HOST_LIBRARY
#include <subprog/subprog.hpp>
#endif

namespace {

int sign(int n) { return n > 0 ? 1 : n < 0 ? -1 : 0; }

}  // namespace

int main(int argc, char** argv) {
  const bool console = argc > 1 && std::string_view(argv[1]) == "console";
  std::printf("written before the close\n");
  std::cout << "and through std::cout\n";
  errno = 0;
  const int closed = std::fclose(stdout);
  std::fprintf(stderr, "fclose %d errno %d\n", closed, errno);
  errno = 0;
  const int printed = std::printf("printf after the close\n");
  std::fprintf(stderr, "printf %d errno %d\n", printed, errno);
  errno = 0;
  const int put = std::puts("puts after the close");
  std::fprintf(stderr, "puts %d errno %d\n", put, errno);
  std::cout << "std::cout after the close" << std::endl;
  std::fprintf(stderr, "std::cout %s\n", std::cout.good() ? "good" : "failed");
  errno = 0;
  const int flushed = std::fflush(stdout);
  std::fprintf(stderr, "fflush %d errno %d\n", flushed, errno);
  std::fprintf(stderr, "fwide %d\n", sign(std::fwide(stdout, 0)));
#ifdef HOST_LIBRARY
  if (console) subprog::cprintf("console after the close");
#else
  (void)console;
#endif
  return 0;
}
