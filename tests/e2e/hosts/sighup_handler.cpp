// SPDX-License-Identifier: MIT
// The program's own SIGHUP handler, and the terminal hanging up during a
// key wait: the handler runs, the key wait ends as at the end of input
// (26), and the program goes on; it says so on standard error.
#include <signal.h>

#include <cstdio>

#include "host_keys.hpp"

namespace {

volatile sig_atomic_t hung_up = 0;

extern "C" void on_hangup(int /*sig*/) { hung_up = 1; }

}  // namespace

int main() {
  struct sigaction action {};
  action.sa_handler = on_hangup;
  sigemptyset(&action.sa_mask);
  (void)sigaction(SIGHUP, &action, nullptr);
  host::keys_at_start(false);
  std::printf("waiting\n");
  std::fflush(stdout);
  const int key = host::getch();
  std::fprintf(stderr, "handler %s, key %d\n", hung_up != 0 ? "ran" : "did not run", key);
  return 0;
}
