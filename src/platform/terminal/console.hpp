// SPDX-License-Identifier: MIT
// The console's links to the rest of the platform layer: the standard
// stream path (stdstreams/) hands it what standard output sends to the
// terminal.
#pragma once

#include <cstddef>

#include "terminal/code_pages.hpp"

namespace subprog::platform {

// The screen's code page and whether the program's text is UTF-8 (else it
// is in that code page), for every session from now on; the environment
// (SUBPROG_CODE_PAGE, SUBPROG_TEXT) is then not read.
void console_choose_text(code_page page, bool utf8);

// The screen's size from now on: a DOS screen of `cols` x `rows`, or the
// terminal's own for 0 x 0 (the environment's SUBPROG_SCREEN is then not
// read).
void console_choose_screen(int cols, int rows);

// Called once, before main, by the standard stream path of the `subprog`
// link choice: standard output reaches the console's terminal through
// console_write_stdout, so the console's cursor follows it and the console
// need not ask the terminal where its cursor went. Without it (the
// `subprog-core` choice) standard output is the host's own, and the console
// flushes it and asks the terminal for the cursor before every routine
// that depends on the cursor.
void console_attach_standard_streams() noexcept;

// Called once, before main, when the standard stream path made stderr a
// stream of its own (console_write_stderr): the console's held output then
// goes out before each of its writes, and need not go out as each routine
// ends for standard error's sake.
void console_attach_standard_error() noexcept;

// Called by the standard stream path when it makes standard input a
// stream of its own (standard input a terminal at start-up): the session
// then holds key mode, and a read of standard input on the console's
// terminal goes through console_read_line.
void console_attach_standard_input() noexcept;

// Called by the standard stream path before the program's fclose or
// freopen of the library's stdout (`fd` 1) or stdin (`fd` 0) lets the
// descriptor go: from then on that stream is the host's own, as with the
// `subprog-core` choice. Where the console uses the descriptor itself (its
// keys on 0; its screen on 1, when it found no /dev/tty), it first gives
// the terminal back as found, while the descriptor still leads there, and
// finds its descriptors afresh at its next routine.
void console_standard_stream_closing(int fd) noexcept;

// For a way out that runs no exit handlers (_exit, _Exit, quick_exit): the
// terminal as found, by the process that began the session only (a forked
// child's end leaves its parent's session alone). Async-signal-safe, and
// makes nothing: nothing to do when the console was never used.
void console_restore_before_exit() noexcept;

// True when descriptor `fd` is the terminal the console draws on.
bool console_is_terminal(int fd);

// Shows bytes that standard output sends to the console's terminal (LF
// already written as CR LF): CR, LF, backspace and bell act as on a
// teletype, every other byte is shown as its glyph at the cursor. Before a
// console routine begins the session, the text goes out as it comes and is
// kept (early_text.hpp); the session, when it begins, asks the terminal
// where its cursor stands and takes the text into its model there. The
// caller holds standard output's FILE lock. False when the terminal could
// not be written.
bool console_write_stdout(const char* data, std::size_t size);

// Writes the host's bytes for standard error (the `subprog` link choice's
// stderr stream) to descriptor 2, as they are. Where that is the console's
// terminal, what the console holds goes out first, the cursor placed where
// the program has it, so that the text follows the drawing before it and
// stands where DOS would show it; the console then takes what the terminal
// shows as unknown and asks where the cursor went before it draws again.
// False, errno set, when the write failed.
bool console_write_stderr(const char* data, std::size_t size);

// The same for a line the library writes to standard error itself
// (report_failure): async-signal-safe, so the held bytes go out as they
// are, the cursor where their drawing left it.
void console_write_error_line(const char* data, std::size_t size) noexcept;

// Whether a read of standard input goes through console_read_line:
// descriptor 0 is the console's terminal.
bool console_takes_line_input();

// One read of standard input as DOS line input (line_input.cpp): the rest
// of the line taken before, or a new line, typed and echoed on the console.
// Begins the console session, as a console routine does. Returns the bytes
// put into `buf` (at most `size`), 0 at the end of input (Ctrl-D at the
// start of a line).
long console_read_line(char* buf, std::size_t size);

// Before a child program runs on the terminal (system, popen, spawn): the
// terminal's own modes back, as a stop gives them, so that the child has
// its echo and line editing; the console takes key mode again, and asks
// where the cursor went, at its next routine.
void console_give_terminal_to_child() noexcept;

// The same for a call that returns once the child has ended (system):
// until console_take_terminal_back, a key wait on another thread leaves
// the terminal's modes to the child.
void console_lend_terminal_to_child() noexcept;

// After a call that returns once the child has ended (system, pclose;
// `lent` for the calls that console_lend_terminal_to_child began): key mode
// again, at once, where a key wait or the session holds it, so that a key
// typed now reaches the waiting getch unechoed; where the cursor went is
// asked before the next drawing.
void console_take_terminal_back(bool lent) noexcept;

// The same in a process that is about to exec another program (a forked
// child): the modes back, with async-signal-safe calls only, no lock and no
// allocation, since the fork may have left a lock held; a console never
// made is not made here.
void console_give_terminal_before_exec() noexcept;

}  // namespace subprog::platform
