// SPDX-License-Identifier: MIT
// The C interface (<subprog/subprog.h>) of pause.hpp. The C++ pause is
// pause_prompt in C, pause being the POSIX call pause(2).
#include <subprog/pause.hpp>
#include <subprog/subprog.h>

extern "C" {

void pause_prompt(int p) noexcept { subprog::pause(p); }

void pausec(int p) noexcept { subprog::pausec(p); }

}  // extern "C"
