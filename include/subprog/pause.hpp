// SPDX-License-Identifier: MIT
// Key-wait prompts. Esc as the key ends the program with exit status 1.
//
// p == 0: show the prompt, wait, clear the window.
// p == 1 or p < 0: wait, clear the window.
// p >= 2: wait only.
#pragma once

#include <subprog/requires_cxx20.hpp>
#if __cplusplus >= 202002L

namespace subprog {

// The prompt through the standard output stream.
void pause(int p);

// The prompt in blinking red on the console, on the row below the cursor.
void pausec(int p);

}  // namespace subprog

#endif  // __cplusplus >= 202002L
