// SPDX-License-Identifier: MIT
#include <iostream>

#include <subprog/gr_txt.hpp>
#include <subprog/pause.hpp>

namespace subprog {

// "  ТЕКСТОВАЯ ГРАФИКА" in code page 866, no line break.
constexpr char kHeading[] = "  \x92\x85\x8A\x91\x92\x8E\x82\x80\x9F \x83\x90\x80\x94\x88\x8A\x80";
static_assert(sizeof kHeading - 1 == 19);

Gr_txt::Gr_txt() {
  std::cout << kHeading;
  pausec(0);
}

}  // namespace subprog
