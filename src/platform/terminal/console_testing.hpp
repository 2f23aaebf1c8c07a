// SPDX-License-Identifier: MIT
// Test entry points of the console: the descriptors it uses, handed in, and
// a release that starts it afresh. The library itself never calls them.
#pragma once

namespace subprog::platform {

// Makes the console draw on `screen_fd` and read keys from `key_fd` (a
// terminal or not) instead of finding them itself; neither is closed by
// the console. -1 as `screen_fd`: no terminal, output dropped. The console
// starts afresh: 80x25 model until the terminal tells its size, the cursor
// asked of the terminal again.
void console_use_descriptors(int screen_fd, int key_fd);

// Undoes every terminal change the console made (modes, colours), ends the
// line the cursor is on, and forgets its terminal; the next operation
// finds one again.
void console_release();

}  // namespace subprog::platform
