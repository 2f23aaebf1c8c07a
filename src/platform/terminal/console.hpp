// The console's links to the rest of the platform layer: the standard
// stream path (stdstreams/) hands it what standard output sends to the
// terminal.
#pragma once

#include <cstddef>

namespace subprog::platform {

// Called once, before main, by the standard stream path of the `subprog`
// link choice: standard output reaches the console's terminal through
// console_write_stdout, so the console's cursor follows it and the console
// need not ask the terminal where its cursor went. Without it (the
// `subprog-core` choice) standard output is the host's own, and the console
// flushes it and asks the terminal for the cursor before every routine
// that depends on the cursor.
void console_attach_standard_streams() noexcept;

// Whether the standard stream path is attached.
bool console_streams_attached() noexcept;

// True when descriptor `fd` is the terminal the console draws on.
bool console_is_terminal(int fd);

// Shows bytes that standard output sends to the console's terminal (LF
// already written as CR LF): CR, LF, backspace and bell act as on a
// teletype, every other byte is shown as its glyph at the cursor. The first
// text asks the terminal where its cursor stands (as the first console
// routine does), with the terminal's restorers held for that question
// only. The caller holds standard output's FILE lock. False when the
// terminal could not be written.
bool console_write_stdout(const char* data, std::size_t size);

}  // namespace subprog::platform
