// SPDX-License-Identifier: MIT
// The encoding the terminal expects its characters in.
#pragma once

#include "terminal/code_pages.hpp"

namespace subprog::platform {

// From the locale the user set (LC_ALL, LC_CTYPE, LANG): its codeset is
// looked up in a locale object of its own (newlocale), so the program's
// locale is neither read nor changed, on any thread.
encoding terminal_encoding();

}  // namespace subprog::platform
