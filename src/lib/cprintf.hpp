// SPDX-License-Identifier: MIT
// The formatting and writing of cprintf, for both its entry points: the
// C++ subprog::cprintf and the C cprintf of <subprog/subprog.h>.
#pragma once

#include <cstdarg>

namespace subprog::lib {

// Formats `format` with `args` as vprintf does and writes the result at the
// cursor, as cprintf describes; returns the number of bytes written, or the
// negative result of vsnprintf when the format fails. `args` is used up.
int write_formatted(const char* format, std::va_list args);

}  // namespace subprog::lib
