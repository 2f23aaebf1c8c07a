// SPDX-License-Identifier: MIT
// The signals the process catches (SigCgt of /proc/self/status) after a
// printf "hello" on the terminal, and, in the library builds, after a
// console routine that changes the terminal (a key wait) and once the
// console let it go. Reported on standard error, one "NAME MASK" line at a
// time.
#include <cstdio>
#include <cstring>

#ifdef HOST_LIBRARY
#include <subprog/console.hpp>
#endif

namespace {

void report(const char* when) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "SigCgt:", 7) == 0) std::fprintf(stderr, "%s %s", when, line + 8);
  }
  if (status != nullptr) std::fclose(status);
}

}  // namespace

int main() {
  std::printf("hello\n");
  report("printed");
#ifdef HOST_LIBRARY
  (void)subprog::getch();
  report("waited");
#endif
  return 0;
}
