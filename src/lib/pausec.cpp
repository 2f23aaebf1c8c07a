// SPDX-License-Identifier: MIT
#include <cstdint>

#include <subprog/console.hpp>
#include <subprog/pause.hpp>

#include "lib/key_wait.hpp"
#include "lib/prompt_colour.hpp"
#include "numeric/int16.hpp"

namespace subprog {

void pausec(int p) {
  // The argument is the original 16-bit int.
  const auto mode = platform::to_int16(p);

  // The prompt in blinking red (132) from column 4 of the row below
  // the cursor; on the bottom row the move does nothing and the prompt
  // starts at the cursor. Then white without blink.
  if (mode == 0) {
    gotoxy(4, wherey() + 1);
    lib::prompt_textcolor(132);
    cprintf("ESC aborts or press a key...");
    lib::prompt_textcolor(15);
  }

  lib::wait_key_then_clear(mode);
}

}  // namespace subprog
