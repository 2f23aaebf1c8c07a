// SPDX-License-Identifier: MIT
// One key for the hosts that read keys: the library's getch, or, built
// without the library, what a careful program does itself: the terminal
// read with echo and line editing off (the signal keys on, Enter as CR),
// made from the modes it had when the program started, and those modes put
// back when the program ends, by the process that took them (a forked
// child leaves them to its parent). A read at the end of input, or of
// nothing, gives 26, as getch does.
#pragma once

#ifdef HOST_LIBRARY
#include <subprog/console.hpp>
#else
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace host {

#ifdef HOST_LIBRARY

inline void keys_at_start(bool /*restore_on_interrupt*/) {}
inline int getch() { return subprog::getch(); }

#else

inline termios& first_modes() {
  static termios modes{};
  return modes;
}

inline pid_t& first_owner() {
  static pid_t owner = 0;
  return owner;
}

inline void put_back_first_modes() {
  if (getpid() == first_owner()) (void)tcsetattr(0, TCSANOW, &first_modes());
}

inline void put_back_and_interrupt(int sig) {
  put_back_first_modes();
  (void)signal(sig, SIG_DFL);
  (void)raise(sig);
}

// Takes the terminal's modes as the program found them, to be put back at
// its end; with `restore_on_interrupt`, also when an interrupt (Ctrl-C)
// ends it, as the library's handler does.
inline void keys_at_start(bool restore_on_interrupt) {
  if (tcgetattr(0, &first_modes()) != 0) return;
  first_owner() = getpid();
  (void)std::atexit(put_back_first_modes);
  if (restore_on_interrupt) (void)signal(SIGINT, put_back_and_interrupt);
}

inline int getch() {
  if (first_owner() != 0) {
    termios key = first_modes();
    key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    key.c_lflag |= ISIG;
    key.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    key.c_cc[VMIN] = 1;
    key.c_cc[VTIME] = 0;
    (void)tcsetattr(0, TCSANOW, &key);
  }
  unsigned char byte = 0;
  return read(0, &byte, 1) == 1 ? byte : 26;
}

#endif

}  // namespace host
