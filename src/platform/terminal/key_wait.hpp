// SPDX-License-Identifier: MIT
// The key wait behind getch.
#pragma once

namespace subprog::platform {

// One key code, 0-255, as getch returns it: the scan code owed after a 0,
// a key the decoder holds already, else one read from the console's input
// (see key_wait.cpp).
int read_key();

// Whether read_key would give a code at once: an owed scan code, a key the
// decoder holds or one waiting on the terminal (read into the decoder, not
// taken), or, for input that is not a terminal, a byte that can be read now
// or its end.
bool key_is_waiting();

// Waits `ms` milliseconds, the time stopped by the suspend key not
// counted; the fatal signals and the stop are handled as at a key wait,
// and after a stop the screen is drawn again.
void wait_for_ms(int ms);

// The next code from the decoder or the console's input, owed scan codes
// left alone: for line input, which holds the key mutex itself. An extended
// key is 0 and its scan code, read by two calls.
int read_next_key();

}  // namespace subprog::platform
