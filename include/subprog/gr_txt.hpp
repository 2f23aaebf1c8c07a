// SPDX-License-Identifier: MIT
// The start-up heading.
#pragma once

namespace subprog {

// Constructing one writes the heading to std::cout and waits at pausec(0).
class Gr_txt {  // NOLINT(readability-identifier-naming): the name callers use
 public:
  Gr_txt();
};

}  // namespace subprog
