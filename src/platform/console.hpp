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

}  // namespace subprog::platform
