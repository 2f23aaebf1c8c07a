// SPDX-License-Identifier: MIT
// The start-up heading.
#pragma once

#include <subprog/requires_cxx20.hpp>
#if __cplusplus >= 202002L

namespace subprog {

// Constructing one writes the heading to std::cout and waits at pausec(0).
class Gr_txt {  // NOLINT(readability-identifier-naming): the name callers use
 public:
  Gr_txt();
};

}  // namespace subprog

#endif  // __cplusplus >= 202002L
