// SPDX-License-Identifier: MIT
#include <cstdint>
#include <iostream>

#include <subprog/console.hpp>
#include <subprog/pause.hpp>

#include "lib/key_wait.hpp"
#include "numeric/int16.hpp"

namespace subprog {

void pause(int p) {
  const auto mode = platform::to_int16(p);

  // A line break and the prompt through the standard output stream,
  // as two insertions; nothing is positioned or coloured.
  if (mode == 0) {
    std::cout << "\n";
    std::cout << "ESC aborts or press a key...";
  }

  lib::wait_key_then_clear(mode);
}

}  // namespace subprog
