#include <cstdint>
#include <iostream>

#include <subprog/console.hpp>
#include <subprog/pause.hpp>

#include "lib/key_wait.hpp"
#include "platform/stdout.hpp"

namespace subprog {

void pause(int p) {
  platform::use_text_stdout();
  const auto mode = static_cast<std::int16_t>(p);

  // Step 1: a line break and the prompt through the standard output stream,
  // as two insertions; nothing is positioned or coloured.
  if (mode == 0) {
    std::cout << "\n";
    std::cout << "ESC aborts or press a key...";
  }

  detail::wait_key_then_clear(mode);
}

}  // namespace subprog
