// SPDX-License-Identifier: MIT
// The key wait behind getch.
#pragma once

namespace subprog::platform {

// One key code, 0-255, as getch returns it: the scan code owed after a 0,
// a key the decoder holds already, else one read from the console's input
// (see key_wait.cpp).
int read_key();

// The next code from the decoder or the console's input, owed scan codes
// left alone: for line input, which holds the key mutex itself. An extended
// key is 0 and its scan code, read by two calls.
int read_next_key();

}  // namespace subprog::platform
