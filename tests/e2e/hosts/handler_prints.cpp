// SPDX-License-Identifier: MIT
// A SIGINT handler that prints while the main thread prints lines in a
// loop, then ends the program with status 2: its text is on the screen.
//   handler_prints printf|cprintf exit|_exit
// printf: both print through stdout; cprintf: through the console (built
// without the library, printf). exit or _exit: how the handler ends the
// program. The loop gives up after 8 s (status 0).
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef HOST_LIBRARY
#include <subprog/console.hpp>
#endif

namespace {

bool through_console = false;
bool by_exit = false;

void print_line(const char* text) {
#ifdef HOST_LIBRARY
  if (through_console) {
    subprog::cprintf("%s\r\n", text);
    return;
  }
#endif
  std::printf("%s\n", text);
}

extern "C" void on_interrupt(int /*sig*/) {
  print_line("handler ran");
  if (by_exit) std::exit(2);
  _exit(2);
}

double seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  through_console = std::strcmp(argv[1], "cprintf") == 0;
  by_exit = std::strcmp(argv[2], "exit") == 0;
  (void)signal(SIGINT, on_interrupt);
  const double until = seconds() + 8;
  char line[64];
  for (long n = 1; seconds() < until; ++n) {
    std::snprintf(line, sizeof line, "line %ld", n);
    print_line(line);
  }
  return 0;
}
