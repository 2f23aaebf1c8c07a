// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdlib>

#include <subprog/console.hpp>

namespace subprog::lib {

// The part that pause and pausec share once their prompt is out: wait for a
// key, end the program with status 1 on Esc, take the second code of an
// extended key, then clear the screen unless the mode (the original 16-bit
// argument) is 2 or more.
inline void wait_key_then_clear(std::int16_t mode) {
  int c = getch();
  if (c == 27) std::exit(1);
  if (c == 0) c = getch();
  if (mode < 2) clrscr();
}

}  // namespace subprog::lib
