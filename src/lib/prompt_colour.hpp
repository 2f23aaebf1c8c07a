// SPDX-License-Identifier: MIT
// The colours of the library's own prompts (pausec): they set the
// console's attribute as textcolor does, but they are not the program's
// choice of a colour, so the terminal keeps its own colours until the
// program makes one (see console.hpp).
#pragma once

#include "terminal/console_state.hpp"

namespace subprog::lib {

inline void prompt_textcolor(int color) {
  const platform::console_call call;
  call.session().model.textcolor(color);
}

}  // namespace subprog::lib
