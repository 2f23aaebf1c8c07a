// SPDX-License-Identifier: MIT
// Printing at the exit: an atexit handler and a static object registered
// before the console's first use, another pair after it, each printing a
// line through printf, one through std::cout and, with the library, one
// through cprintf in colour. They run in the reverse order of their
// registration, the late pair before the console gives the terminal back,
// the early pair after.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifdef HOST_LIBRARY
#include <subprog/subprog.hpp>
#endif

namespace {

void say(const char* who) {
  std::printf("%s printf\n", who);
  std::cout << who << " cout" << std::endl;
#ifdef HOST_LIBRARY
  subprog::textcolor(10);
  subprog::cprintf("%s cprintf\r\n", who);
#endif
}

struct reporter {
  const char* who;
  ~reporter() { say(who); }
};

void early_handler() { say("early atexit"); }
void late_handler() { say("late atexit"); }

reporter early_object{"early static"};

}  // namespace

int main() {
  std::atexit(early_handler);
#ifdef HOST_LIBRARY
  subprog::textcolor(14);
  subprog::cprintf("console\r\n");
#endif
  std::printf("main\n");
  std::atexit(late_handler);
  static reporter late_object{"late static"};
  return 0;
}
