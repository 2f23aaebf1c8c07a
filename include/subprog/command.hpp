// SPDX-License-Identifier: MIT
// For a command-line program built on the library: what such a program
// sets up for itself first thing (its standard descriptors, its own
// writes' signals, where its keys come from), and the line that says why
// it failed.
// The library itself calls none of these; a library must leave the
// process's descriptors and signals as its host has them.
#pragma once

#include <subprog/requires_cxx20.hpp>
#if __cplusplus >= 202002L

#include <string_view>

namespace subprog {

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file the program opens later takes the number and
// receives the program's output, or is read as its input, by mistake.
void open_closed_standard_descriptors() noexcept;

// SIGPIPE and SIGXFSZ raised by the system for one of the program's own
// writes (a standard output whose reader has gone, a file past
// `ulimit -f`) no longer end the program: the write fails with EPIPE or
// EFBIG instead, and the program goes on to report it. The same signals
// sent by another process end the program as any ending signal does, the
// library's restorers (the terminal, a destination being appended to) run
// first. A signal the program was started with ignored stays ignored; one
// it catches itself keeps its handler.
void pass_own_write_signals() noexcept;

// Keys from the terminal, never from standard input: the console's key
// waits (getch, the pause prompts, the start-up heading's prompt) read the
// controlling terminal (/dev/tty) where there is one, and without one find
// the keys run out at once (getch gives 26, as at the end of redirected
// input). For a program whose standard input is data it reads itself (a
// source named /dev/stdin, or the very file standard input is), so that no
// prompt takes a byte of it as a key. It takes effect only before the
// console looks for its terminal: before the first console routine and,
// with the subprog link choice, before the first output to standard
// output; later it changes nothing. From a static constructor when a
// start-up object of the program uses the console.
void keys_from_terminal_only() noexcept;

// Writes "PROGRAM: NAME: REASON" and a line break to standard error in one
// write, PROGRAM the program's short name. Control bytes of NAME go out as
// C-style backslash escapes (\a \b \t \n \v \f \r, \ooo for the other C0
// and C1 controls and DEL, \\ for a backslash), so that a file name can
// never act as a command to the terminal. Allocates nothing and may be
// called from a signal handler.
void report_failure(std::string_view name, std::string_view reason) noexcept;

}  // namespace subprog

#endif  // __cplusplus >= 202002L
