// SPDX-License-Identifier: MIT
// Where the console draws and where it reads its keys, found once.
#pragma once

#include <sys/types.h>

#include "terminal/tty.hpp"

namespace subprog::platform {

struct console_descriptors {
  bool found = false;
  terminal_fd screen;
  bool have_rdev = false;
  dev_t rdev = 0;
  int key_fd = 0;  // -1: no keys at all (they have run out)
  bool key_is_terminal = false;
  bool key_is_screen = false;  // the keys come from the screen's terminal
  // The terminal can place its cursor; otherwise (TERM=dumb and the like)
  // it gets plain text. Unknown types are taken as ECMA-48 terminals.
  bool addressable = true;
  // The process's session when the descriptors were noted: a descriptor
  // is the controlling terminal when its terminal's session is this one.
  // (A descriptor opened as /dev/tty reports the device /dev/tty itself to
  // fstat, so device numbers cannot show this.)
  pid_t session_id = -1;
  // The terminals of the keys and of the screen opened once more, for
  // reading, non-blocking (reading_fd): -1 until the first read.
  int key_reader = -1;
  int screen_reader = -1;
};

// The controlling terminal (else a terminal among descriptors 1, 2, 0) as
// the screen, standard input for the keys (but see below).
void find_console_descriptors(console_descriptors& descriptors);

// From now on the console's keys come from the controlling terminal, the
// screen opened as /dev/tty, and from nowhere when there is none (the keys
// have run out): never from standard input. For the descriptors found
// after the call (a program calls it before its first console routine).
void console_keys_from_terminal_only() noexcept;

// Fills in what follows from `descriptors.screen` and `descriptors.key_fd`.
void note_console_descriptors(console_descriptors& descriptors);

// Whether `fd` is the terminal the console draws on.
bool is_console_screen(const console_descriptors& descriptors, int fd);

// A descriptor to read the terminal on `fd` from without ever blocking:
// the terminal opened anew (through /proc/self/fd), non-blocking, kept in
// `reader` from the first call on. Another reader of the same terminal (a
// forked child, another thread's wait) may take the bytes that poll showed;
// a read of `fd` itself would then block, past any time-out, whatever mode
// the terminal is put in meanwhile. `fd` itself when it cannot be had.
int reading_fd(int& reader, int fd);

// Closes the readers that reading_fd opened.
void close_readers(console_descriptors& descriptors);

}  // namespace subprog::platform
