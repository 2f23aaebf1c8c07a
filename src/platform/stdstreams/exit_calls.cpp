// SPDX-License-Identifier: MIT
// _exit and _Exit, for the `subprog` link choice: they run no exit
// handlers, so the console's exit restore never runs, and the session holds
// the terminal in key mode; the link options wrap them (--wrap=_exit,
// --wrap=_Exit) to put the terminal back first, as found, with
// async-signal-safe calls only (they may end a forked child, or be called
// from a signal handler). Only the process that began the session puts it
// back: a forked child's _exit leaves its parent's session alone.
// quick_exit is covered by the console's at_quick_exit handler. A program's
// own calls are wrapped; an exit by raw system call, or one a library the
// program uses makes after being linked elsewhere, is not.
#include "terminal/console.hpp"

// The names are the linker's: --wrap=f sends the program's calls of f to
// __wrap_f and gives the C library's f the name __real_f.
// NOLINTBEGIN(readability-identifier-naming, bugprone-reserved-identifier)

extern "C" {

[[noreturn]] void __real__exit(int status);
[[noreturn]] void __real__Exit(int status);

[[noreturn]] void __wrap__exit(int status) {
  subprog::platform::console_restore_before_exit();
  __real__exit(status);
}

[[noreturn]] void __wrap__Exit(int status) {
  subprog::platform::console_restore_before_exit();
  __real__Exit(status);
}

}  // extern "C"

// NOLINTEND(readability-identifier-naming, bugprone-reserved-identifier)
