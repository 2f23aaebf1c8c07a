// The console's links to the rest of the platform layer.
#pragma once

#include <cstddef>

namespace subprog::platform {

// True when descriptor `fd` is the terminal the console draws on.
bool console_is_terminal(int fd);

// Shows bytes that the standard output stream sends to the console's
// terminal (LF already written as CR LF): CR, LF, backspace and bell act as
// on a teletype, every other byte is shown as its glyph at the cursor.
// Returns false when the terminal could not be written.
bool console_write_stdout(const char* data, std::size_t size);

// Makes the console draw on `screen_fd` and read keys from `key_fd` (a
// terminal or not) instead of finding them itself; neither is closed by
// the console. -1 as `screen_fd`: no terminal, output dropped. The console
// starts afresh: 80x25 model until the terminal tells its size, the cursor
// asked of the terminal again. For tests and embedding programs.
void console_use_descriptors(int screen_fd, int key_fd);

// Undoes every terminal change the console made (modes, colours) and
// forgets its terminal; the next operation finds one again.
void console_release();

}  // namespace subprog::platform
