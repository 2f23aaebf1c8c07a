// The key wait behind getch.
#pragma once

namespace subprog::platform {

// One key code, 0-255, as getch returns it: a key the decoder holds
// already, else one read from the console's input (see key_wait.cpp).
int read_key();

}  // namespace subprog::platform
